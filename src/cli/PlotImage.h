#pragma once
// Bitmap output of the plots the engine lays out.

#include <QString>

#include <vector>

namespace vetra {

struct PlotPrimitive;

// Draws the plot on a white image and saves it as PNG. Text needs a GUI
// application for its fonts; without one, numbers are drawn with a small
// stroke font and other text is left out.
// Saved through SaveFile; throws EInOutError when the file cannot be written.
void writePlotPng(const std::vector<PlotPrimitive>& plot, int width, int height,
                  const QString& path);

} // namespace vetra

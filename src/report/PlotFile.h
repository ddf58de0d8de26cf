#pragma once
// "Save Graph": the plot as a PNG or SVG file, drawn by the plot's own
// renderer with a title, axis titles and the legend.

#include <QString>

namespace vetra {

class TMathGrid;
struct TPlotDocument;

namespace PlotFile
{
// The file type is chosen by the extension (.png or .svg, case ignored).
// Throws EInOutError naming the file for another extension or a failed write.
void save(const TMathGrid& grid, const TPlotDocument& doc, const QString& path);
} // namespace PlotFile

} // namespace vetra

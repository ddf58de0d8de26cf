#pragma once
// A plot as a PNG or SVG file, drawn by the document renderer with a title,
// axis titles and the legend: "Save Graph", and vetra-cli's plots.

#include <QSize>
#include <QString>

namespace vetra
{

struct PlotScene;
struct TPlotDocument;

namespace PlotFile
{
// "Save Graph": 10 by 6.25 inches, PNG at 150 dots an inch. The file type is
// chosen by the extension (.png or .svg, case ignored). Throws EInOutError
// naming the file for another extension or a failed write.
void save(const PlotScene& scene, const TPlotDocument& doc, const QString& path);

// A picture of pixels (PNG) or of the same size in SVG units or on a PDF page
// (at 96 units an inch), by the extension; doc's font and line widths are
// taken at 96 dots an inch. Throws EInOutError naming the file for another extension or a failed
// write.
void saveSized(const PlotScene& scene, const TPlotDocument& doc, QSize pixels, const QString& path);
} // namespace PlotFile

} // namespace vetra

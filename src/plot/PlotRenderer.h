#pragma once
// Draws a plot scene on any QPainter: the screen's pixel-exact look (a sunken
// frame, the numbers and dotted grid lines, the curves as the classic line
// primitive draws them) and the document look of files and PDFs (vector
// curves, numbers centred on their ticks, axis titles, legend). Every tick,
// number, grid line and curve point goes through the scene's one mapping.

#include "PlotScene.h"

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <functional>

namespace vetra {

namespace PlotRenderer
{

// Where the screen look puts the plot area inside a control of a given size.
struct ScreenLayout {
    QSize Control;
    int PlotLeft = 4;
    int PlotTop = 4;
    QSize Picture; // the plot area, in pixels
    int TextHeight = 0;
};

// The mapping of the screen's plot area: the first column is Min, the last Max.
PlotMapping PictureMapping(const PlotScene& scene, QSize picture);
// The pixel of a value in the plot area (rounded, halves to even).
std::int64_t ColumnOf(const PlotMapping& picture, long double x);
std::int64_t RowOf(const PlotMapping& picture, int pictureHeight, long double y);

// Draws one stroke into the plot area's picture (32 bits a pixel) as the classic
// line primitive does, segment by segment (LineRaster).
void RasterStroke(QImage& picture, const PlotMapping& mapping, const TPlotStroke& stroke);
// The plot area's picture: the grid colour with every curve of the scene.
void RasterCurves(QImage& picture, const PlotScene& scene);

// Draws the whole control onto canvas, whose origin is the control's top-left
// corner: frames, numbers, legend strip, the picture and the grid lines. Not
// colored: black on white, for a monochrome bitmap.
void RenderScreen(QPainter& canvas, const PlotScene& scene, const ScreenLayout& layout,
                  const QImage& picture, bool colored, const QFont& font, const QColor& fontColor,
                  const std::function<int(const QString&)>& measureText);

// Draws the plot as vector graphics into bounds (device units of canvas): tick
// numbers centred on their ticks, the curves as polylines clipped to the plot
// area, the axis titles and the legend of doc. For a PDF page, an SVG or an
// image file of any size.
void RenderDocument(QPainter& canvas, const QRectF& bounds, const PlotScene& scene,
                    const TPlotDocument& doc);

} // namespace PlotRenderer

} // namespace vetra

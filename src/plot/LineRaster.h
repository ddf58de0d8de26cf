#pragma once
// Pixel-exact line drawing into a QImage, the way the classic line primitive
// draws: Bresenham steps, the end pixel left out (the next segment of a
// polyline starts there), cosmetic dash patterns for one-pixel pens and a
// round brush for wide ones. QPainter's aliased lines set the end pixel and
// cost a painter per call, which a curve of hundreds of segments cannot afford.

#include <QImage>
#include <QRect>
#include <QRgb>
#include <Qt>
#include <cstdint>

namespace vetra {

namespace LineRaster
{

// Sets pixel (x, y) to colour when it lies inside clip (and inside the image).
void SetPixel(QImage& image, const QRect& clip, std::int64_t x, std::int64_t y, QRgb colour);

// Draws from (x1, y1) towards (x2, y2), end pixel excluded for one-pixel pens;
// a pen wider than one pixel is solid with round ends (both ends set). Only the
// pixels inside clip are touched, and only the part of the segment that can
// reach clip is walked, so far-away end points cost nothing. The image must be
// 32 bits per pixel.
void Line(QImage& image, const QRect& clip, std::int64_t x1, std::int64_t y1, std::int64_t x2,
          std::int64_t y2, QRgb colour, Qt::PenStyle style = Qt::SolidLine, int width = 1);

} // namespace LineRaster

} // namespace vetra

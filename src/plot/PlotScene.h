#pragma once
// What a plot shows, as a value: two axes, the colours, the grid option, the
// curves as drawn (in plot values), and the one mapping from values to device
// units and back that everything drawn or read back uses.

#include <QColor>
#include <QFlags>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

namespace vetra
{

enum TMathGridOption : unsigned char {
    mgBorder = 1 << 0,
    mgInstantRepaint = 1 << 1,
    mgMemoryDraw = 1 << 2,
    mgWeb = 1 << 3,
};
Q_DECLARE_FLAGS(TMathGridOptions, TMathGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMathGridOptions)

// One piece of curve as it was drawn, in plot values.
struct TPlotStroke {
    QRgb Color = 0;
    Qt::PenStyle PenStyle = Qt::SolidLine;
    qreal Width = 1;             // a dot's radius
    std::vector<QPointF> Points; // one point: a dot
};

// A filled region of the document look (a band under the curves), in plot
// values: the polygon through Points, closed.
struct TPlotArea {
    QRgb Color = 0;
    std::vector<QPointF> Points;
};

// A line of the legend of a document rendering.
struct TPlotLegendEntry {
    QString Text;
    QColor Color;
    Qt::PenStyle PenStyle = Qt::SolidLine;
    qreal Width = 1;
};

// What a picture of the plot for a document or a file carries around the plot itself.
struct TPlotDocument {
    QString Title; // above the plot; empty: none
    QString AxisTitleX;
    QString AxisTitleY;
    std::vector<TPlotLegendEntry> Legend;       // under the X axis title, left to right
    QFont Font;                                 // in points, for every text of the picture
    qreal LineScale = 1;                        // device units for one pixel of a curve's width
    QColor Background = Qt::white;              // around the plot area
    QColor WebColor = QColor(0xb4, 0xb4, 0xb4); // the grid lines, drawn when the grid has mgWeb
};

// One axis: its range, its scale (linear or logarithmic) and where its ticks are.
struct PlotAxis {
    long double Min = 0;
    long double Size = 1;
    bool Log = false;
    long double LogBase = 10;
    unsigned short Parts = 0;    // ticks dividing the range in equal parts; 0: none
    unsigned short Decimals = 2; // of the tick numbers
    long double Step = 0;        // when not 0: ticks at the multiples of Step instead
    // A log axis's numbers with the decimals each needs (0.001, 0.01, 1, 10)
    // instead of Decimals.
    bool PlainDecades = false;

    long double Max() const { return Min + Size; }
    // The distance of value from Min in the axis's own measure (its logarithm on a log axis).
    long double Offset(long double value) const;
    long double Span() const { return Offset(Max()); }
    // The value at an offset from Min, the inverse of Offset.
    long double ValueAt(long double offset) const;
    // The tick values, low to high: the decades of a log axis, else by Step or Parts.
    std::vector<long double> Ticks() const;
    // A tick's number: "0", "0.0", ... with the locale's decimal mark, and E notation
    // ("5E-07") for the small values of a log axis.
    QString Label(long double value) const;

    static long double LogInBase(long double value, long double base);
    static long double BaseToPower(long double exponent, long double base);
    // A number as the plot prints it, with the locale's decimal mark; never "-0".
    static QString FormatNumber(long double value, int decimals);
};

// The one mapping between plot values and device units: Min of each axis at the
// left and bottom edges of area, Max at the right and top edges. The screen's
// area runs from the first pixel to the last (its width is the number of columns
// less one), so a pixel is the rounded device unit.
class PlotMapping
{
public:
    PlotMapping(const PlotAxis& x, const PlotAxis& y, const QRectF& area);

    long double ScaleX() const { return mScaleX; } // device units per unit of Offset
    long double ScaleY() const { return mScaleY; }
    // Distances from the left edge and up from the bottom edge.
    long double Right(long double x) const;
    long double Up(long double y) const;
    QPointF ToDevice(long double x, long double y) const;
    // The values at a device point.
    long double ValueX(qreal deviceX) const;
    long double ValueY(qreal deviceY) const;

private:
    PlotAxis mX;
    PlotAxis mY;
    QRectF mArea;
    long double mScaleX;
    long double mScaleY;
};

// Rounds halves to even; far-away values are held where integer pixel
// arithmetic cannot overflow (such points are clipped anyway).
std::int64_t NearestPixel(long double v);

struct PlotScene {
    PlotAxis X{0, 1, false, 10, 0, 2, 0};
    PlotAxis Y{0, 1, false, 10, 0, 2, 0};
    QColor Color = QColor(0xC0, 0xC0, 0xC0);     // around the plot area (screen)
    QColor GridColor = QColor(0xC0, 0xC0, 0xC0); // the plot area's background
    QColor WebColor = QColor(0x80, 0x80, 0x80);  // grid lines on the screen
    TMathGridOptions Options = mgBorder;
    QString Legend; // the screen's legend strip
    std::vector<TPlotStroke> Strokes;
    std::vector<TPlotArea> Areas; // drawn under the strokes by the document look only

    PlotMapping Mapping(const QRectF& area) const { return PlotMapping(X, Y, area); }
    // Curve data as a pen draws it: a point inside the axes' ranges is kept as a
    // dot, a segment unless wholly on one outer side; a segment continues the
    // last piece when it starts where that ended in the same colour and pen.
    // Return whether anything was kept.
    bool DrawPoint(const QColor& color, long double x, long double y);
    bool DrawLine(const QColor& color, Qt::PenStyle penStyle, long double x1, long double y1,
                  long double x2, long double y2, qreal width);
};

// Feeds one polyline into a scene point by point; Reset starts an unconnected piece.
class PlotPen
{
public:
    PlotPen(QColor color, Qt::PenStyle penStyle, qreal width)
        : mColor(color), mPenStyle(penStyle), mWidth(width)
    {
    }
    void Reset() { mHasLast = false; }
    void AddPoint(PlotScene& scene, long double x, long double y);

private:
    QColor mColor;
    Qt::PenStyle mPenStyle;
    qreal mWidth;
    bool mHasLast = false;
    long double mLastX = 0;
    long double mLastY = 0;
};

} // namespace vetra

#pragma once
// The plot control and its curve component: a widget over the plot renderer.
// TMathGrid keeps a scene (axes, colours, the curves in plot values) and a
// picture of its plot area; curves are drawn into the picture point by point
// (TMathCurve), and the picture is drawn again from the scene at any new size.

#include "PlotRenderer.h"
#include "PlotScene.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vetra {

// A property write with a value the control refuses; the property keeps its old value.
class EPropertyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TMathGrid : public QWidget
{
    Q_OBJECT
public:
    explicit TMathGrid(QWidget* owner = nullptr);
    ~TMathGrid() override;

    // Published properties (values at creation in brackets).
    QColor Color() const { return mScene.Color; } // background outside the plot area [silver]
    void SetColor(const QColor& c);
    QColor WebColor() const { return mScene.WebColor; } // [gray]
    void SetWebColor(const QColor& c);
    unsigned short DecimalsX() const { return mScene.X.Decimals; } // [2], at most 10
    void SetDecimalsX(unsigned short v);
    unsigned short DecimalsY() const { return mScene.Y.Decimals; }
    void SetDecimalsY(unsigned short v);
    QColor GridColor() const { return mScene.GridColor; } // plot area background [silver]
    void SetGridColor(const QColor& c);
    QString Legend() const { return mScene.Legend; }
    void SetLegend(const QString& text);
    long double MaxX() const { return mScene.X.Max(); }
    void SetMaxX(long double v);
    long double MaxY() const { return mScene.Y.Max(); }
    void SetMaxY(long double v);
    long double MinX() const { return mScene.X.Min; }
    void SetMinX(long double v) { SetMin(mScene.X, v); }
    long double MinY() const { return mScene.Y.Min; }
    void SetMinY(long double v) { SetMin(mScene.Y, v); }
    TMathGridOptions Options() const { return mScene.Options; } // [mgBorder]
    void SetOptions(TMathGridOptions o);
    unsigned short PartsX() const { return mScene.X.Parts; } // [0], at most 25
    void SetPartsX(unsigned short v) { SetParts(mScene.X, v); }
    unsigned short PartsY() const { return mScene.Y.Parts; }
    void SetPartsY(unsigned short v) { SetParts(mScene.Y, v); }
    long double SizeX() const { return mScene.X.Size; }
    void SetSizeX(long double v) { SetSize(mScene.X, v); }
    long double SizeY() const { return mScene.Y.Size; }
    void SetSizeY(long double v) { SetSize(mScene.Y, v); }
    bool LogScaleX() const { return mScene.X.Log; }
    void SetLogScaleX(bool on) { SetLogScale(mScene.X, on); }
    bool LogScaleY() const { return mScene.Y.Log; }
    void SetLogScaleY(bool on) { SetLogScale(mScene.Y, on); }
    long double LogBaseX() const { return mScene.X.LogBase; }
    void SetLogBaseX(long double v) { SetLogBase(mScene.X, v); }
    long double LogBaseY() const { return mScene.Y.LogBase; }
    void SetLogBaseY(long double v) { SetLogBase(mScene.Y, v); }

    // Raised by every layout; an exception it throws ends that layout early.
    std::function<void(TMathGrid* sender)> OnResize;
    // Pointer moves over the control, in control coordinates.
    std::function<void(TMathGrid* sender, const QPoint& pos)> OnMouseMove;

    // Moves and sizes the control; a real change lays it out again (the curves are
    // drawn again at the new size).
    void SetBounds(int left, int top, int width, int height);

    // Reads the values under a control point, clamped to the plot area.
    void PixelToValue(QPoint p, long double& x, long double& y) const;
    // Wipes the curves and the picture to GridColor and repaints.
    void Clear();

    // Curve data: into the scene and the picture, and at once onto the control unless mgMemoryDraw.
    void DrawPoint(const QColor& color, long double x, long double y);
    void DrawLine(const QColor& color, Qt::PenStyle penStyle, long double x1, long double y1,
                  long double x2, long double y2, int width);
    // Curve data drawn straight into the scene (e.g. GraphCurves::drawAnalysis);
    // the control shows it at its next paint.
    void DrawScene(const std::function<void(PlotScene&)>& draw);

    // Draws the whole control onto canvas, whose origin is the control's top-left corner.
    void RenderTo(QPainter& canvas, bool colored) const;
    // A new image of the rendered control (1 bit per pixel when not colored); the caller owns it.
    std::unique_ptr<QImage> CreateBitmap(bool colored) const;
    // What the control shows, as a value for the document renderer (files, PDFs).
    const PlotScene& Scene() const { return mScene; }
    // The curves drawn since the last Clear, in plot values.
    const std::vector<TPlotStroke>& Strokes() const { return mScene.Strokes; }

    // Renders and places the image on the clipboard; a clipboard failure propagates
    // after the image is freed and the cursor restored.
    void CopyToClipboard(bool colored);

    // Layout and mapping, read-only.
    long double ScaleX() const { return mScaleX; }
    long double ScaleY() const { return mScaleY; }
    int PlotLeft() const { return mPlotLeft; }
    int PlotTop() const { return mPlotTop; }
    int LabelWidth() const { return mLabelWidth; }
    int TextHeight() const { return mTextHeight; }
    const QImage& Picture() const { return mBitmap; }
    std::int64_t ColumnOf(long double x) const;
    std::int64_t RowOf(long double y) const;

    // A number as the picture "0", "0.0", "0.00", ... prints it with the locale's decimal mark.
    static QString FormatNumber(long double value, int decimals)
    {
        return PlotAxis::FormatNumber(value, decimals);
    }
    // The text of an axis label at value.
    QString AxisLabel(long double value, bool yAxis) const
    {
        return (yAxis ? mScene.Y : mScene.X).Label(value);
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    // Label measurement in the control's font; tests may pin the metrics.
    virtual int MeasureTextWidth(const QString& text) const;
    virtual int MeasureTextHeight() const;
    // Hands the image to the system clipboard.
    virtual void PlaceOnClipboard(const QImage& image);

    void UpdateMetrics();
    void UpdateLayout();

private:
    void SetMin(PlotAxis& axis, long double value);
    void SetSize(PlotAxis& axis, long double value);
    void SetLogBase(PlotAxis& axis, long double value);
    void SetLogScale(PlotAxis& axis, bool on);
    void SetParts(PlotAxis& axis, unsigned short value);
    void Invalidate();
    void Repaint(); // at once under mgInstantRepaint, else later
    void Redraw();  // the picture again from the scene
    QRect PlotRect() const;
    PlotMapping Mapping() const;
    PlotRenderer::ScreenLayout Layout() const;
    QColor FontColor() const;
    void RenderSurface();

    PlotScene mScene;
    long double mScaleX = 0;
    long double mScaleY = 0;
    QImage mBitmap; // the picture of the plot area: the scene's curves
    int mPlotLeft;
    int mPlotTop;
    int mLabelWidth;
    int mTextHeight;

    // What the control shows: rendered on a real repaint, drawn on by live curves.
    QImage mSurface;
    bool mSurfaceDirty = true;
    bool mLivePending = false; // only live curve strokes wait to be shown
    QSize mLaidOutSize;
    bool mInSetBounds = false;
};

// One polyline on a grid, fed one point at a time. Not owned by its grid; when
// the grid goes away the curve forgets it and draws nothing.
class TMathCurve : public QObject
{
    Q_OBJECT
public:
    explicit TMathCurve(QObject* owner = nullptr);

    TMathGrid* Grid() const { return mGrid.data(); }
    void SetGrid(TMathGrid* grid);          // also starts a new piece of curve
    QColor Color() const { return mColor; } // [red]
    void SetColor(const QColor& c) { mColor = c; }
    Qt::PenStyle PenStyle() const { return mPenStyle; } // [solid]
    void SetPenStyle(Qt::PenStyle s) { mPenStyle = s; }
    int Width() const { return mWidth; } // [1]
    void SetWidth(int w) { mWidth = w; }

    void Reset(); // the next point starts an unconnected piece
    void AddPoint(long double x, long double y);

private:
    QPointer<TMathGrid> mGrid;
    QColor mColor;
    bool mHasLast = false;
    Qt::PenStyle mPenStyle;
    int mWidth;
    long double mLastX = 0;
    long double mLastY = 0;
};

} // namespace vetra

#pragma once
// The plot control and its curve component. TMathGrid keeps a plot area framed
// by label margins and a memory picture of that area; curves are drawn into the
// picture point by point (TMathCurve), so a repaint only copies it back.

#include <QColor>
#include <QFlags>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace vetra {

// A property write with a value the control refuses; the property keeps its old value.
class EPropertyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum TMathGridOption : unsigned char {
    mgBorder = 1 << 0,
    mgInstantRepaint = 1 << 1,
    mgMemoryDraw = 1 << 2,
    mgWeb = 1 << 3,
};
Q_DECLARE_FLAGS(TMathGridOptions, TMathGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMathGridOptions)

class TMathGrid : public QWidget
{
    Q_OBJECT
public:
    explicit TMathGrid(QWidget* owner = nullptr);
    ~TMathGrid() override;

    // Published properties (values at creation in brackets).
    QColor Color() const { return mColor; } // background outside the plot area [silver]
    void SetColor(const QColor& c);
    QColor WebColor() const { return mWebColor; } // [gray]
    void SetWebColor(const QColor& c);
    unsigned short DecimalsX() const { return mDecimalsX; } // [2], at most 10
    void SetDecimalsX(unsigned short v);
    unsigned short DecimalsY() const { return mDecimalsY; }
    void SetDecimalsY(unsigned short v);
    QColor GridColor() const { return mGridColor; } // plot area background [silver]
    void SetGridColor(const QColor& c);
    QString Legend() const { return mLegend; }
    void SetLegend(const QString& text);
    long double MaxX() const { return mMaxX; }
    void SetMaxX(long double v) { SetReal(1, v); }
    long double MaxY() const { return mMaxY; }
    void SetMaxY(long double v) { SetReal(2, v); }
    long double MinX() const { return mMinX; }
    void SetMinX(long double v) { SetReal(3, v); }
    long double MinY() const { return mMinY; }
    void SetMinY(long double v) { SetReal(4, v); }
    TMathGridOptions Options() const { return mOptions; } // [mgBorder]
    void SetOptions(TMathGridOptions o);
    unsigned short PartsX() const { return mPartsX; } // [0], at most 25
    void SetPartsX(unsigned short v) { SetParts(1, v); }
    unsigned short PartsY() const { return mPartsY; }
    void SetPartsY(unsigned short v) { SetParts(2, v); }
    long double SizeX() const { return mSizeX; }
    void SetSizeX(long double v) { SetReal(5, v); }
    long double SizeY() const { return mSizeY; }
    void SetSizeY(long double v) { SetReal(6, v); }
    bool LogScaleX() const { return mLogScaleX; }
    void SetLogScaleX(bool on) { SetLogScale(1, on); }
    bool LogScaleY() const { return mLogScaleY; }
    void SetLogScaleY(bool on) { SetLogScale(2, on); }
    long double LogBaseX() const { return mLogBaseX; }
    void SetLogBaseX(long double v) { SetReal(7, v); }
    long double LogBaseY() const { return mLogBaseY; }
    void SetLogBaseY(long double v) { SetReal(8, v); }

    // Raised by every layout; an exception it throws ends that layout early.
    std::function<void(TMathGrid* sender)> OnResize;
    // Pointer moves over the control, in control coordinates.
    std::function<void(TMathGrid* sender, const QPoint& pos)> OnMouseMove;

    // Moves and sizes the control; a real change lays it out again (and wipes the picture).
    void SetBounds(int left, int top, int width, int height);

    // Reads the values under a control point, clamped to the plot area.
    void PixelToValue(QPoint p, long double& x, long double& y) const;
    // Wipes the picture to GridColor and repaints.
    void Clear();

    // Curve data: into the picture, and at once onto the control unless mgMemoryDraw.
    void DrawPoint(const QColor& color, long double x, long double y);
    void DrawLine(const QColor& color, Qt::PenStyle penStyle, long double x1, long double y1,
                  long double x2, long double y2, int width);

    // Draws the whole control onto canvas, whose origin is the control's top-left corner.
    void RenderTo(QPainter& canvas, bool colored) const;
    // A new image of the rendered control (1 bit per pixel when not colored); the caller owns it.
    std::unique_ptr<QImage> CreateBitmap(bool colored) const;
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

    static long double LogInBase(long double value, long double base);
    static long double BaseToPower(long double exponent, long double base);
    // A number as the picture "0", "0.0", "0.00", ... prints it with the locale's decimal mark.
    static QString FormatNumber(long double value, int decimals);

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
    void SetReal(int index, long double value);
    void SetLogScale(int index, bool on);
    void SetParts(int index, unsigned short value);
    void Invalidate();
    void Repaint(); // at once under mgInstantRepaint, else later
    QRect PlotRect() const;
    QColor FontColor() const;
    void RenderSurface();

    QColor mColor;
    QColor mWebColor;
    unsigned short mDecimalsX;
    unsigned short mDecimalsY;
    QString mLegend;
    long double mMaxX;
    long double mMaxY;
    long double mMinX;
    long double mMinY;
    TMathGridOptions mOptions;
    unsigned short mPartsX;
    unsigned short mPartsY;
    long double mSizeX;
    long double mSizeY;
    bool mLogScaleX;
    bool mLogScaleY;
    long double mLogBaseX;
    long double mLogBaseY;

    long double mScaleX = 0;
    long double mScaleY = 0;
    QImage mBitmap; // the memory picture of the plot area
    QColor mGridColor;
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

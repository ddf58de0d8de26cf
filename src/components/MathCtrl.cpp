/*
 * A plotting widget keeps its axes, options and strokes in mScene and two images made from it:
 * mBitmap holds the plot area with the curves, mSurface the whole control as last rendered.
 * Setters change the scene and then redo as much as the change needs, from UpdateMetrics through
 * UpdateLayout and Redraw down to a mere repaint. New strokes go into the scene and mBitmap, and
 * directly into mSurface while that is current, so paintEvent can copy them without rendering
 * everything again. TMathCurve sits on top and joins successive points into lines.
 */
#include "MathCtrl.h"

#include "LineRaster.h"

#include <QClipboard>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace vetra {

namespace
{
const char* const MsgLogMinimum = "Minimun must be greater than zero when LogScale is activated";
const char* const MsgSize = "Size must be greater than zero";
const char* const MsgLogBase = "Log Base must be greater than one";
} // namespace

TMathGrid::TMathGrid(QWidget* owner)
    : QWidget(owner), mPlotLeft(4), mPlotTop(4), mLabelWidth(0), mTextHeight(0)
{
    // paintEvent covers the exposed area from an opaque image, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Lets OnMouseMove follow the pointer with no button pressed.
    setMouseTracking(true);
    mInSetBounds = true;
    setGeometry(0, 0, 200, 100);
    mInSetBounds = false;
    UpdateLayout();
}

TMathGrid::~TMathGrid() = default;

void TMathGrid::SetColor(const QColor& c)
{
    if (c == mScene.Color)
        return;
    mScene.Color = c;
    Invalidate();
}

void TMathGrid::SetWebColor(const QColor& c)
{
    mScene.WebColor = c;
    Repaint();
}

void TMathGrid::SetDecimalsX(unsigned short v)
{
    if (v == mScene.X.Decimals)
        return;
    mScene.X.Decimals = std::min<unsigned short>(v, 10);
    UpdateMetrics();
}

void TMathGrid::SetDecimalsY(unsigned short v)
{
    if (v == mScene.Y.Decimals)
        return;
    mScene.Y.Decimals = std::min<unsigned short>(v, 10);
    UpdateMetrics();
}

void TMathGrid::SetGridColor(const QColor& c)
{
    if (c == mScene.GridColor)
        return;
    mScene.GridColor = c;
    // The plot picture is filled with this colour, so it has to be rasterised again, not just
    // repainted.
    Redraw();
}

void TMathGrid::SetLegend(const QString& text)
{
    if (text == mScene.Legend)
        return;
    // The layout depends on whether there is a legend, not on its words, so replacing one text by
    // another needs no new layout.
    const bool stripChanges = text.isEmpty() != mScene.Legend.isEmpty();
    mScene.Legend = text;
    if (stripChanges)
        UpdateMetrics();
    else
        Invalidate();
}

void TMathGrid::SetOptions(TMathGridOptions o)
{
    if (o == mScene.Options)
        return;
    mScene.Options = o;
    Repaint();
}

// An axis is stored as minimum and size: with Min 20, a maximum of 80 sets Size to 60. SetMin
// leaves the size alone, so set the minimum first. A maximum at or below the minimum ends in
// SetSize's error.
void TMathGrid::SetMaxX(long double v)
{
    if (v != mScene.X.Max())
        SetSizeX(v - mScene.X.Min);
}

void TMathGrid::SetMaxY(long double v)
{
    if (v != mScene.Y.Max())
        SetSizeY(v - mScene.Y.Min);
}

void TMathGrid::SetMin(PlotAxis& axis, long double value)
{
    if (value == axis.Min)
        return;
    if (axis.Log && value <= 0)
        throw EPropertyError(MsgLogMinimum);
    axis.Min = value;
    UpdateMetrics();
}

void TMathGrid::SetSize(PlotAxis& axis, long double value)
{
    if (value == axis.Size)
        return;
    if (value <= 0)
        throw EPropertyError(MsgSize);
    axis.Size = value;
    UpdateMetrics();
}

void TMathGrid::SetLogBase(PlotAxis& axis, long double value)
{
    if (value == axis.LogBase)
        return;
    if (value <= 1)
        throw EPropertyError(MsgLogBase);
    axis.LogBase = value;
    UpdateMetrics();
}

// The minimum must already be above zero when the scale is switched on; SetMin keeps it there
// afterwards.
void TMathGrid::SetLogScale(PlotAxis& axis, bool on)
{
    if (on == axis.Log)
        return;
    if (on && axis.Min <= 0)
        throw EPropertyError(MsgLogMinimum);
    axis.Log = on;
    UpdateMetrics();
}

void TMathGrid::SetParts(PlotAxis& axis, unsigned short value)
{
    // Capped before the comparison, so 30 on an axis already at 25 changes nothing. With 0,
    // UpdateLayout reserves no label margin for the axis.
    value = std::min<unsigned short>(value, 25);
    if (value == axis.Parts)
        return;
    axis.Parts = value;
    UpdateMetrics();
}

// The flag stops resizeEvent from doing the layout that follows here anyway. Its old value is put
// back instead of false so that a nested call does not end an outer one's protection. Returning on
// equal bounds also ends the recursion when an OnResize handler sets the same bounds again.
void TMathGrid::SetBounds(int left, int top, int width, int height)
{
    if (QRect(left, top, width, height) == geometry())
        return;
    const bool outer = mInSetBounds;
    mInSetBounds = true;
    setGeometry(left, top, width, height);
    mInSetBounds = outer;
    UpdateLayout();
}

int TMathGrid::MeasureTextWidth(const QString& text) const
{
    return QFontMetrics(font()).horizontalAdvance(text);
}

int TMathGrid::MeasureTextHeight() const
{
    return QFontMetrics(font()).height();
}

// One label width serves both axes: the widest of the labels for the Y limits and the X maximum.
// Anything that changes label text or font has to come through here.
void TMathGrid::UpdateMetrics()
{
    mLabelWidth = std::max(MeasureTextWidth(AxisLabel(MaxY(), true)),
                           MeasureTextWidth(AxisLabel(MinY(), true)));
    mLabelWidth = std::max(mLabelWidth, MeasureTextWidth(AxisLabel(MaxX(), false)));
    mTextHeight = MeasureTextHeight();
    UpdateLayout();
}

void TMathGrid::UpdateLayout()
{
    // Noted first, so that a resize event arriving later for this same size does not repeat the
    // layout.
    mLaidOutSize = size();
    if (OnResize) {
        try {
            OnResize(this);
        } catch (...) {
            // A failing handler leaves the previous layout in place.
            return;
        }
    }
    const int L = mLabelWidth;
    const int T = mTextHeight;
    const unsigned short partsX = mScene.X.Parts, partsY = mScene.Y.Parts;
    int left = 4, top = 4, right = width() - 5, bottom = height() - 5;
    // For a 200 by 100 control with L = 20, T = 12 and no legend, this gives left 28, top 10,
    // right 185 and bottom 77, a picture of 157 by 67. A legend takes another 22 off the bottom.
    if (partsY > 0 && partsX > 0) {
        left += L + 4;
        top += T / 2;
        bottom -= T + T / 2;
        right -= L / 2;
    } else if (partsY > 0) {
        left += L + 4;
        top += T / 2;
        bottom -= T / 2;
    } else if (partsX > 0) {
        left += L / 2;
        right -= L / 2;
        bottom -= T + 4;
    }
    if (!mScene.Legend.isEmpty())
        bottom -= T + 10;

    int picW = right - left;
    // The picture stays at least 3 wide by widening the control: a span of 1 adds 2 pixels.
    // SetBounds runs a layout of its own before this one continues.
    if (picW < 3) {
        const int missing = picW;
        picW = 3;
        SetBounds(x(), y(), width() - missing + 3, height());
    }
    mPlotLeft = left;
    int picH = bottom - top;
    if (picH < 3) {
        const int missing = picH;
        picH = 3;
        SetBounds(x(), y(), width(), height() - missing + 3);
    }
    mPlotTop = top;
    // A new image has undefined contents until Redraw below fills it.
    if (mBitmap.width() != picW || mBitmap.height() != picH)
        mBitmap = QImage(picW, picH, QImage::Format_RGB32);

    const PlotMapping mapping = Mapping();
    mScaleX = mapping.ScaleX();
    mScaleY = mapping.ScaleY();
    Redraw();
}

PlotMapping TMathGrid::Mapping() const
{
    return PlotRenderer::PictureMapping(mScene, mBitmap.size());
}

PlotRenderer::ScreenLayout TMathGrid::Layout() const
{
    return {size(), mPlotLeft, mPlotTop, mBitmap.size(), mTextHeight};
}

std::int64_t TMathGrid::ColumnOf(long double x) const
{
    return PlotRenderer::ColumnOf(Mapping(), x);
}

std::int64_t TMathGrid::RowOf(long double y) const
{
    return PlotRenderer::RowOf(Mapping(), mBitmap.height(), y);
}

void TMathGrid::PixelToValue(QPoint p, long double& x, long double& y) const
{
    const QRect plot = PlotRect();
    // Points outside the plot give the value at its nearest edge.
    p.setX(std::clamp(p.x(), plot.left(), plot.right()));
    p.setY(std::clamp(p.y(), plot.top(), plot.bottom()));
    const PlotMapping mapping = Mapping();
    x = mapping.ValueX(p.x() - mPlotLeft);
    y = mapping.ValueY(p.y() - mPlotTop);
}

void TMathGrid::Clear()
{
    // The strokes must go as well as the pixels, or the next Redraw would bring them back.
    mScene.Strokes.clear();
    mBitmap.fill(mScene.GridColor);
    Repaint();
}

void TMathGrid::Redraw()
{
    PlotRenderer::RasterCurves(mBitmap, mScene);
    Repaint();
}

// Leaves the painting to the event loop even under mgInstantRepaint, unlike Repaint, which then
// paints before it returns.
void TMathGrid::Invalidate()
{
    mSurfaceDirty = true;
    update();
}

void TMathGrid::Repaint()
{
    mSurfaceDirty = true;
    if (mScene.Options & mgInstantRepaint)
        repaint();
    else
        update();
}

QRect TMathGrid::PlotRect() const
{
    return QRect(mPlotLeft, mPlotTop, mBitmap.width(), mBitmap.height());
}

void TMathGrid::DrawPoint(const QColor& color, long double x, long double y)
{
    if (!mScene.DrawPoint(color, x, y))
        return;
    const std::int64_t c = ColumnOf(x);
    const std::int64_t r = RowOf(y);
    LineRaster::SetPixel(mBitmap, mBitmap.rect(), c, r, color.rgb());
    // A stale surface is left alone: the next paint renders it anew from mBitmap, which already
    // has the pixel.
    if (!(mScene.Options & mgMemoryDraw) && !mSurfaceDirty) {
        LineRaster::SetPixel(mSurface, mSurface.rect(), mPlotLeft + c, mPlotTop + r, color.rgb());
        mLivePending = true;
        update(PlotRect());
    }
}

void TMathGrid::DrawLine(const QColor& color, Qt::PenStyle penStyle, long double x1, long double y1,
                         long double x2, long double y2, int width)
{
    if (!mScene.DrawLine(color, penStyle, x1, y1, x2, y2, width))
        return;
    const bool live = !(mScene.Options & mgMemoryDraw) && !mSurfaceDirty;
    const QRect plot = PlotRect();
    const PlotMapping mapping = Mapping();
    const int H = mBitmap.height();
    const std::int64_t c1 = PlotRenderer::ColumnOf(mapping, x1);
    const std::int64_t r1 = PlotRenderer::RowOf(mapping, H, y1);
    const std::int64_t c2 = PlotRenderer::ColumnOf(mapping, x2);
    const std::int64_t r2 = PlotRenderer::RowOf(mapping, H, y2);
    const QRgb rgb = color.rgb();
    // A line whose ends fall on the same pixel becomes one dot, without pen style or width.
    if (c1 == c2 && r1 == r2) {
        LineRaster::SetPixel(mBitmap, mBitmap.rect(), c2, r2, rgb);
        if (live)
            LineRaster::SetPixel(mSurface, plot, mPlotLeft + c2, mPlotTop + r2, rgb);
    } else {
        LineRaster::Line(mBitmap, mBitmap.rect(), c1, r1, c2, r2, rgb, penStyle, width);
        // The control's own pen is never styled or widened.
        if (live)
            LineRaster::Line(mSurface, plot, mPlotLeft + c1, mPlotTop + r1, mPlotLeft + c2,
                             mPlotTop + r2, rgb);
    }
    if (live) {
        mLivePending = true;
        update(plot);
    }
}

// The callback may change the scene freely; everything is rasterised once afterwards, which spares
// a screen update for each stroke.
void TMathGrid::DrawScene(const std::function<void(PlotScene&)>& draw)
{
    draw(mScene);
    PlotRenderer::RasterCurves(mBitmap, mScene);
    mSurfaceDirty = true;
    update();
}

QColor TMathGrid::FontColor() const
{
    return palette().color(QPalette::WindowText);
}

void TMathGrid::RenderTo(QPainter& canvas, bool colored) const
{
    PlotRenderer::RenderScreen(canvas, mScene, Layout(), mBitmap, colored, font(), FontColor(),
                               [this](const QString& text) { return MeasureTextWidth(text); });
}

std::unique_ptr<QImage> TMathGrid::CreateBitmap(bool colored) const
{
    auto image = std::make_unique<QImage>(width(), height(), QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is converted or returned.
        QPainter p(image.get());
        RenderTo(p, colored);
    }
    // Thresholding turns each pixel plainly black or white, where dithering would scatter dots
    // along thin lines and text.
    if (!colored)
        *image = image->convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
    return image;
}

void TMathGrid::PlaceOnClipboard(const QImage& image)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw std::runtime_error("Cannot open clipboard");
    clipboard->setImage(image);
}

void TMathGrid::CopyToClipboard(bool colored)
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // Override cursors stack, so each needs its restore; the destructor does it even when
    // rendering or the clipboard throws.
    struct CursorRestore {
        ~CursorRestore() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    const std::unique_ptr<QImage> bitmap = CreateBitmap(colored);
    PlaceOnClipboard(*bitmap);
}

void TMathGrid::RenderSurface()
{
    if (mSurface.size() != size())
        mSurface = QImage(size(), QImage::Format_RGB32);
    QPainter p(&mSurface);
    RenderTo(p, true);
    mSurfaceDirty = false;
}

void TMathGrid::paintEvent(QPaintEvent* event)
{
    // A paint that only shows live strokes copies the surface; any other is a
    // real repaint and shows the picture as drawn, styled and wide.
    if (mSurfaceDirty || mSurface.size() != size() ||
        !(mLivePending && PlotRect().contains(event->rect())))
        RenderSurface();
    // Each paint uses up the flag, so a later exposure with no new strokes renders the surface
    // again.
    mLivePending = false;
    QPainter p(this);
    p.drawImage(event->rect().topLeft(), mSurface, event->rect());
}

void TMathGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Skips sizes already laid out, such as a resize event Qt held back until the widget was
    // shown.
    if (!mInSetBounds && size() != mLaidOutSize)
        UpdateLayout();
}

void TMathGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // Label width and text height come from the font, so the margins have to be worked out
        // again.
        UpdateMetrics();
        return;
    }
    QWidget::changeEvent(event);
}

void TMathGrid::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove)
        OnMouseMove(this, event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

TMathCurve::TMathCurve(QObject* owner)
    : QObject(owner), mColor(QColor(0xFF, 0, 0)), mPenStyle(Qt::SolidLine), mWidth(1)
{
}

void TMathCurve::SetGrid(TMathGrid* grid)
{
    mGrid = grid;
    mHasLast = false;
}

// Breaks the line without erasing it: the next point starts a new one.
void TMathCurve::Reset()
{
    mHasLast = false;
}

// Points A, B, C become a dot at A, then the lines A to B and B to C. Without a grid the point is
// dropped and not remembered.
void TMathCurve::AddPoint(long double x, long double y)
{
    TMathGrid* grid = mGrid.data();
    if (!grid)
        return;
    if (mHasLast)
        grid->DrawLine(mColor, mPenStyle, mLastX, mLastY, x, y, mWidth);
    else
        grid->DrawPoint(mColor, x, y);
    mHasLast = true;
    mLastX = x;
    mLastY = y;
}

} // namespace vetra

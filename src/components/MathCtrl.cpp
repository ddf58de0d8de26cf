#include "MathCtrl.h"

#include "LineRaster.h"

#include <QClipboard>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vetra {

namespace
{

const QColor clSilver(0xC0, 0xC0, 0xC0);
const QColor clGray(0x80, 0x80, 0x80);
const QColor clWhite(0xFF, 0xFF, 0xFF);
const QColor clBlack(0, 0, 0);

const char* const MsgLogMinimum = "Minimun must be greater than zero when LogScale is activated";
const char* const MsgSize = "Size must be greater than zero";
const char* const MsgLogBase = "Log Base must be greater than one";

// Rounds halves to even. Far-away values are held to a range that the line
// walker's integer arithmetic cannot overflow; such points are clipped anyway.
std::int64_t Nearest(long double v)
{
    constexpr long double limit = 1e15L;
    if (std::isnan(v))
        return 0;
    v = std::clamp(v, -limit, limit);
    // Exact in extended precision, and far cheaper than the library's nearbyint.
    std::int64_t t = static_cast<std::int64_t>(v);
    const long double frac = v - t;
    if (frac > 0.5L || (frac == 0.5L && (t & 1)))
        ++t;
    else if (frac < -0.5L || (frac == -0.5L && (t & 1)))
        --t;
    return t;
}

// Draws a polyline with its final pixel excluded.
void PolylineExclusive(QPainter& canvas, const QColor& color, std::initializer_list<QPoint> pts)
{
    std::vector<QPoint> v(pts);
    for (size_t i = 1; i < v.size(); ++i) {
        QPoint a = v[i - 1], b = v[i];
        if (i + 1 == v.size()) {
            // pull the end back by one pixel towards the start
            if (b.x() > a.x())
                b.rx() -= 1;
            else if (b.x() < a.x())
                b.rx() += 1;
            else if (b.y() > a.y())
                b.ry() -= 1;
            else if (b.y() < a.y())
                b.ry() += 1;
            else
                continue;
        }
        const int x0 = std::min(a.x(), b.x()), x1 = std::max(a.x(), b.x());
        const int y0 = std::min(a.y(), b.y()), y1 = std::max(a.y(), b.y());
        canvas.fillRect(QRect(QPoint(x0, y0), QPoint(x1, y1)), color);
    }
}

// The classic rectangle: right and bottom exclusive, outline in the pen
// colour, interior in the brush colour.
void Rectangle(QPainter& canvas, const QColor& pen, const QColor& brush, int l, int t, int r, int b)
{
    if (r - l <= 0 || b - t <= 0)
        return;
    canvas.fillRect(QRect(l, t, r - l, b - t), pen);
    if (r - l > 2 && b - t > 2)
        canvas.fillRect(QRect(l + 1, t + 1, r - l - 2, b - t - 2), brush);
}

// Dotted one-pixel line, three on and three off from the start; the end is excluded.
void DottedLine(QPainter& canvas, const QColor& color, int x0, int y0, int x1, int y1)
{
    if (y0 == y1) {
        for (int x = x0; x < x1; x += 6)
            canvas.fillRect(QRect(x, y0, std::min(3, x1 - x), 1), color);
    } else {
        for (int y = y0; y < y1; y += 6)
            canvas.fillRect(QRect(x0, y, 1, std::min(3, y1 - y)), color);
    }
}

// Text with its top-left corner at (x, y) on an opaque cell of the background.
void TextOut(QPainter& canvas, int x, int y, const QString& text)
{
    const QFontMetrics fm(canvas.font());
    canvas.drawText(QPoint(x, y + fm.ascent()), text);
}

} // namespace

TMathGrid::TMathGrid(QWidget* owner)
    : QWidget(owner), mColor(clSilver), mWebColor(clGray), mDecimalsX(2), mDecimalsY(2),
      mMaxX(1.0L), mMaxY(1.0L), mMinX(0), mMinY(0), mOptions(mgBorder), mPartsX(0), mPartsY(0),
      mSizeX(mMaxX - mMinX), mSizeY(mMaxY - mMinY), mLogScaleX(false), mLogScaleY(false),
      mLogBaseX(10.0L), mLogBaseY(10.0L), mGridColor(clSilver), mPlotLeft(4), mPlotTop(4),
      mLabelWidth(0), mTextHeight(0)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    mInSetBounds = true;
    setGeometry(0, 0, 200, 100);
    mInSetBounds = false;
    UpdateLayout();
}

TMathGrid::~TMathGrid() = default;

void TMathGrid::SetColor(const QColor& c)
{
    if (c == mColor)
        return;
    mColor = c;
    Invalidate();
}

void TMathGrid::SetWebColor(const QColor& c)
{
    mWebColor = c;
    Repaint();
}

void TMathGrid::SetDecimalsX(unsigned short v)
{
    if (v == mDecimalsX)
        return;
    mDecimalsX = std::min<unsigned short>(v, 10);
    UpdateMetrics();
}

void TMathGrid::SetDecimalsY(unsigned short v)
{
    if (v == mDecimalsY)
        return;
    mDecimalsY = std::min<unsigned short>(v, 10);
    UpdateMetrics();
}

void TMathGrid::SetGridColor(const QColor& c)
{
    if (c == mGridColor)
        return;
    mGridColor = c;
    Clear();
}

void TMathGrid::SetLegend(const QString& text)
{
    if (text == mLegend)
        return;
    const bool stripChanges = text.isEmpty() != mLegend.isEmpty();
    mLegend = text;
    if (stripChanges)
        UpdateMetrics();
    else
        Invalidate();
}

void TMathGrid::SetOptions(TMathGridOptions o)
{
    if (o == mOptions)
        return;
    mOptions = o;
    Repaint();
}

void TMathGrid::SetReal(int index, long double value)
{
    switch (index) {
    case 1: // MaxX, through the size
        if (value != mMaxX)
            SetReal(5, value - mMinX);
        return;
    case 2:
        if (value != mMaxY)
            SetReal(6, value - mMinY);
        return;
    case 3:
    case 4: {
        long double& min = index == 3 ? mMinX : mMinY;
        if (value == min)
            return;
        if ((index == 3 ? mLogScaleX : mLogScaleY) && value <= 0)
            throw EPropertyError(MsgLogMinimum);
        min = value;
        if (index == 3)
            mMaxX = mMinX + mSizeX;
        else
            mMaxY = mMinY + mSizeY;
        break;
    }
    case 5:
    case 6: {
        long double& size = index == 5 ? mSizeX : mSizeY;
        if (value == size)
            return;
        if (value <= 0)
            throw EPropertyError(MsgSize);
        size = value;
        if (index == 5)
            mMaxX = mMinX + mSizeX;
        else
            mMaxY = mMinY + mSizeY;
        break;
    }
    case 7:
    case 8: {
        long double& base = index == 7 ? mLogBaseX : mLogBaseY;
        if (value == base)
            return;
        if (value <= 1)
            throw EPropertyError(MsgLogBase);
        base = value;
        break;
    }
    default:
        return;
    }
    UpdateMetrics();
}

void TMathGrid::SetLogScale(int index, bool on)
{
    bool& flag = index == 1 ? mLogScaleX : mLogScaleY;
    if (on == flag)
        return;
    if (on && (index == 1 ? mMinX : mMinY) <= 0)
        throw EPropertyError(MsgLogMinimum);
    flag = on;
    UpdateMetrics();
}

void TMathGrid::SetParts(int index, unsigned short value)
{
    value = std::min<unsigned short>(value, 25);
    unsigned short& parts = index == 1 ? mPartsX : mPartsY;
    if (value == parts)
        return;
    parts = value;
    UpdateMetrics();
}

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

long double TMathGrid::LogInBase(long double value, long double base)
{
    return value > 0 ? std::log(value) / std::log(base) : 0.0L;
}

long double TMathGrid::BaseToPower(long double exponent, long double base)
{
    return std::exp(exponent * std::log(base));
}

QString TMathGrid::FormatNumber(long double value, int decimals)
{
    QString text = QString::number(static_cast<double>(value), 'f', decimals);
    if (text.startsWith(QLatin1Char('-')) &&
        std::all_of(text.begin() + 1, text.end(), [](QChar c) { return c == '0' || c == '.'; }))
        text.remove(0, 1);
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

int TMathGrid::MeasureTextWidth(const QString& text) const
{
    return QFontMetrics(font()).horizontalAdvance(text);
}

int TMathGrid::MeasureTextHeight() const
{
    return QFontMetrics(font()).height();
}

void TMathGrid::UpdateMetrics()
{
    mLabelWidth = std::max(MeasureTextWidth(FormatNumber(mMinY + mSizeY, mDecimalsY)),
                           MeasureTextWidth(FormatNumber(mMinY, mDecimalsY)));
    mLabelWidth = std::max(mLabelWidth, MeasureTextWidth(FormatNumber(mMinX + mSizeX, mDecimalsX)));
    mTextHeight = MeasureTextHeight();
    UpdateLayout();
}

void TMathGrid::UpdateLayout()
{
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
    int left = 4, top = 4, right = width() - 5, bottom = height() - 5;
    if (mPartsY > 0 && mPartsX > 0) {
        left += L + 4;
        top += T / 2;
        bottom -= T + T / 2;
        right -= L / 2;
    } else if (mPartsY > 0) {
        left += L + 4;
        top += T / 2;
        bottom -= T / 2;
    } else if (mPartsX > 0) {
        left += L / 2;
        right -= L / 2;
        bottom -= T + 4;
    }
    if (!mLegend.isEmpty())
        bottom -= T + 10;

    int picW = right - left;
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
    if (mBitmap.width() != picW || mBitmap.height() != picH)
        mBitmap = QImage(picW, picH, QImage::Format_RGB32);

    const int W = mBitmap.width(), H = mBitmap.height();
    mScaleX = mLogScaleX ? (W - 1) / LogInBase(mMaxX / mMinX, mLogBaseX) : (W - 1) / mSizeX;
    mScaleY = mLogScaleY ? (H - 1) / LogInBase(mMaxY / mMinY, mLogBaseY) : (H - 1) / mSizeY;
    Clear();
}

std::int64_t TMathGrid::ColumnOf(long double x) const
{
    return mLogScaleX ? Nearest(LogInBase(x / mMinX, mLogBaseX) * mScaleX)
                      : Nearest((x - mMinX) * mScaleX);
}

std::int64_t TMathGrid::RowOf(long double y) const
{
    const std::int64_t H = mBitmap.height();
    return mLogScaleY ? H - 1 - Nearest(LogInBase(y / mMinY, mLogBaseY) * mScaleY)
                      : H - 1 - Nearest((y - mMinY) * mScaleY);
}

void TMathGrid::PixelToValue(QPoint p, long double& x, long double& y) const
{
    const int W = mBitmap.width(), H = mBitmap.height();
    if (p.x() < mPlotLeft)
        p.setX(mPlotLeft);
    if (p.y() < mPlotTop)
        p.setY(mPlotTop);
    if (p.x() > mPlotLeft + W - 1)
        p.setX(mPlotLeft + W - 1);
    if (p.y() > mPlotTop + H - 1)
        p.setY(mPlotTop + H - 1);

    const long double col = p.x() - mPlotLeft;
    if (mScaleX == 0)
        x = mMinX;
    else if (mLogScaleX)
        x = BaseToPower(LogInBase(mMinX, mLogBaseX) + col / mScaleX, mLogBaseX);
    else
        x = col / mScaleX + mMinX;

    const long double d = (p.y() - mPlotTop) - (H - 1);
    if (mScaleY == 0)
        y = mMinY;
    else if (mLogScaleY)
        y = BaseToPower(LogInBase(mMinY, mLogBaseY) - d / mScaleY, mLogBaseY);
    else
        y = mMinY - d / mScaleY;
}

void TMathGrid::Clear()
{
    mBitmap.fill(mGridColor);
    Repaint();
}

void TMathGrid::Invalidate()
{
    mSurfaceDirty = true;
    update();
}

void TMathGrid::Repaint()
{
    mSurfaceDirty = true;
    if (mOptions & mgInstantRepaint)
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
    if (x < mMinX || x > mMaxX || y < mMinY || y > mMaxY)
        return;
    const std::int64_t c = ColumnOf(x);
    const std::int64_t r = RowOf(y);
    LineRaster::SetPixel(mBitmap, mBitmap.rect(), c, r, color.rgb());
    if (!(mOptions & mgMemoryDraw) && !mSurfaceDirty) {
        LineRaster::SetPixel(mSurface, mSurface.rect(), mPlotLeft + c, mPlotTop + r, color.rgb());
        mLivePending = true;
        update(PlotRect());
    }
}

void TMathGrid::DrawLine(const QColor& color, Qt::PenStyle penStyle, long double x1, long double y1,
                         long double x2, long double y2, int width)
{
    if ((x1 < mMinX && x2 < mMinX) || (x1 > mMaxX && x2 > mMaxX) || (y1 < mMinY && y2 < mMinY) ||
        (y1 > mMaxY && y2 > mMaxY))
        return;
    const bool live = !(mOptions & mgMemoryDraw) && !mSurfaceDirty;
    const QRect plot = PlotRect();
    const std::int64_t c1 = ColumnOf(x1), r1 = RowOf(y1);
    const std::int64_t c2 = ColumnOf(x2), r2 = RowOf(y2);
    const QRgb rgb = color.rgb();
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

QColor TMathGrid::FontColor() const
{
    return palette().color(QPalette::WindowText);
}

void TMathGrid::RenderTo(QPainter& canvas, bool colored) const
{
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setRenderHint(QPainter::TextAntialiasing, false);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);

    const int Wc = width(), Hc = height();
    const QColor background = colored ? mColor : clWhite;
    canvas.fillRect(QRect(0, 0, Wc, Hc), background);

    const int W = mBitmap.width(), H = mBitmap.height();
    const int pl = mPlotLeft, pt = mPlotTop, pr = mPlotLeft + W - 1, pb = mPlotTop + H - 1;

    if (mOptions & mgBorder) {
        if (colored) {
            PolylineExclusive(canvas, clWhite, {{1, Hc - 1}, {Wc - 1, Hc - 1}, {Wc - 1, 0}});
            PolylineExclusive(canvas, clWhite,
                              {{pl - 1, pb + 1}, {pl - 1, pt - 1}, {pr + 1, pt - 1}});
            PolylineExclusive(canvas, clGray, {{0, Hc - 1}, {0, 0}, {Wc - 1, 0}});
            PolylineExclusive(canvas, clGray, {{pl, pb + 1}, {pr + 1, pb + 1}, {pr + 1, pt}});
        } else {
            Rectangle(canvas, clBlack, background, 0, 0, Wc - 1, Hc - 1);
            Rectangle(canvas, clBlack, background, pl - 1, pt - 1, pr + 1, pb + 1);
        }
    }

    QFont f = font();
    f.setStyleStrategy(QFont::NoAntialias);
    canvas.setFont(f);
    canvas.setPen(colored ? FontColor() : clBlack);
    canvas.setBackgroundMode(Qt::OpaqueMode);
    canvas.setBackground(background);

    int gap = 4;
    int stepY = 0, stepX = 0;
    if (mPartsY > 0) {
        gap = mTextHeight / 2;
        stepY = (pb - pt) / mPartsY;
        const long double lMin = LogInBase(mMinY, mLogBaseY), lMax = LogInBase(mMaxY, mLogBaseY);
        for (int e = 0; e <= mPartsY; ++e) {
            const long double v =
                mLogScaleY ? BaseToPower((lMax - lMin) * (mPartsY - e) / mPartsY + lMin, mLogBaseY)
                           : (mPartsY - e) * mSizeY / mPartsY + mMinY;
            TextOut(canvas, 4, 4 + e * stepY, FormatNumber(v, mDecimalsY));
        }
    }
    if (mPartsX > 0) {
        stepX = (pr - pl) / mPartsX;
        const long double lMin = LogInBase(mMinX, mLogBaseX), lMax = LogInBase(mMaxX, mLogBaseX);
        for (int f = 0; f <= mPartsX; ++f) {
            const long double v = mLogScaleX
                                      ? BaseToPower((lMax - lMin) * f / mPartsX + lMin, mLogBaseX)
                                      : f * mSizeX / mPartsX + mMinX;
            TextOut(canvas, pl + f * stepX - mLabelWidth / 2, pb + gap,
                    FormatNumber(v, mDecimalsX));
        }
    }
    if (!mLegend.isEmpty()) {
        Rectangle(canvas, colored ? clWhite : clBlack, background, 4, Hc - mTextHeight - 10, Wc - 4,
                  Hc - mTextHeight - 9);
        Rectangle(canvas, clGray, background, 4, Hc - mTextHeight - 9, Wc - 4,
                  Hc - mTextHeight - 8);
        TextOut(canvas, 4, Hc - mTextHeight - 4, mLegend);
    }
    canvas.setBackgroundMode(Qt::TransparentMode);

    if (colored) {
        canvas.drawImage(pl, pt, mBitmap);
    } else {
        // Black wherever the picture is not plot background.
        QImage ink(W, H, QImage::Format_ARGB32);
        const QRgb grid = mGridColor.rgb() | 0xff000000u;
        for (int j = 0; j < H; ++j) {
            const QRgb* src = reinterpret_cast<const QRgb*>(mBitmap.constScanLine(j));
            QRgb* dst = reinterpret_cast<QRgb*>(ink.scanLine(j));
            for (int i = 0; i < W; ++i)
                dst[i] = (src[i] | 0xff000000u) != grid ? 0xff000000u : 0u;
        }
        canvas.drawImage(pl, pt, ink);
    }

    if (mOptions & mgWeb) {
        const QColor web = colored ? mWebColor : clBlack;
        for (int g = 1; g < mPartsY; ++g)
            DottedLine(canvas, web, pl + 1, pt + g * stepY, pr - 1, pt + g * stepY);
        for (int h = 1; h < mPartsX; ++h)
            DottedLine(canvas, web, pl + h * stepX, pt + 1, pl + h * stepX, pb - 1);
    }
    canvas.restore();
}

std::unique_ptr<QImage> TMathGrid::CreateBitmap(bool colored) const
{
    auto image = std::make_unique<QImage>(width(), height(), QImage::Format_RGB32);
    {
        QPainter p(image.get());
        RenderTo(p, colored);
    }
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
    mLivePending = false;
    QPainter p(this);
    p.drawImage(event->rect().topLeft(), mSurface, event->rect());
}

void TMathGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!mInSetBounds && size() != mLaidOutSize)
        UpdateLayout();
}

void TMathGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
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

void TMathCurve::Reset()
{
    mHasLast = false;
}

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

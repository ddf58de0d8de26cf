/*
 * Does the arithmetic of a plot and collects its curves. PlotPen hands points to the scene, where
 * DrawPoint and DrawLine join them into strokes that stay in plot values; PlotMapping turns values
 * into device units later, as an axis's Offset times a scale. The ranges must be set before curves
 * are added, since pieces outside them are dropped at that moment. A mapping copies its axes, so
 * changing an axis calls for a new mapping.
 */
#include "PlotScene.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace vetra
{

long double PlotAxis::LogInBase(long double value, long double base)
{
    return value > 0 ? std::log(value) / std::log(base) : 0.0L;
}

long double PlotAxis::BaseToPower(long double exponent, long double base)
{
    return std::exp(exponent * std::log(base));
}

QString PlotAxis::FormatNumber(long double value, int decimals)
{
    QString text = QString::number(static_cast<double>(value), 'f', decimals);
    // Drops the sign of a negative that rounded away: -0.004 at two decimals prints -0.00 and
    // becomes 0.00. The test looks for a dot, so it has to precede the locale's mark.
    if (text.startsWith(QLatin1Char('-')) &&
        std::all_of(text.begin() + 1, text.end(), [](QChar c) { return c == '0' || c == '.'; }))
        text.remove(0, 1);
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

long double PlotAxis::Offset(long double value) const
{
    // A log axis needs Min above 0. With Min 0.01 and base 10, value 1 gives the logarithm of 100,
    // 2; a value of 0 or less gives 0 and so lands on Min.
    return Log ? LogInBase(value / Min, LogBase) : value - Min;
}

long double PlotAxis::ValueAt(long double offset) const
{
    return Log ? BaseToPower(LogInBase(Min, LogBase) + offset, LogBase) : offset + Min;
}

std::vector<long double> PlotAxis::Ticks() const
{
    std::vector<long double> ticks;
    // A log axis spans powers of its base: its ticks are the whole powers inside it.
    if (Log && Parts > 0) {
        constexpr long double slack = 1e-9L;
        // The slack keeps a power that rounding has nudged off its whole number: -2.9999999999
        // still counts as -3.
        const long double low = std::ceil(LogInBase(Min, LogBase) - slack);
        const long double high = std::floor(LogInBase(Max(), LogBase) + slack);
        for (long double e = low; e <= high && high - low < 100; e += 1)
            ticks.push_back(std::clamp(std::pow(LogBase, e), Min, Max()));
        // In base 10, a range from 2 to 50 holds one power, 10, so the equal parts below take
        // over, as they do when the powers span 100 or more.
        if (ticks.size() >= 2)
            return ticks;
        ticks.clear();
    }
    if (!Log && Step > 0) {
        constexpr long double slack = 1e-9L;
        // Min 0.3, Max 1.3 and Step 0.25 run k from 2 to 5, giving 0.5 to 1.25. Multiplying avoids
        // the error that repeated adding builds up; a span of 1000 steps or more gives no ticks.
        const long double first = std::ceil(Min / Step - slack);
        const long double last = std::floor(Max() / Step + slack);
        for (long double k = first; k <= last && last - first < 1000; k += 1)
            ticks.push_back(k * Step);
        return ticks;
    }
    if (Parts == 0)
        return ticks;
    const long double lMin = LogInBase(Min, LogBase), lMax = LogInBase(Max(), LogBase);
    for (int i = 0; i <= Parts; ++i)
        ticks.push_back(Log ? BaseToPower((lMax - lMin) * i / Parts + lMin, LogBase)
                            : i * Size / Parts + Min);
    return ticks;
}

QString PlotAxis::Label(long double value) const
{
    if (Log && PlainDecades && value > 0)
        return FormatNumber(value,
                            std::max(0, static_cast<int>(std::ceil(-std::log10(value) - 1e-9L))));
    // Small values in fixed decimals would all read alike on a log axis: they show
    // in E notation once fewer than two digits would be left, no wider than the
    // fixed form, so the layout stays as it was.
    if (Log && value > 0 && value < std::pow(10.0L, 1 - Decimals) * (1 - 1e-9L)) {
        // With two decimals the limit is 0.1: 0.05 shows as 5E-02, 0.1 as 0.10.
        QString text = QString::number(static_cast<double>(value), 'E', 0);
        return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
    }
    return FormatNumber(value, Decimals);
}

PlotMapping::PlotMapping(const PlotAxis& x, const PlotAxis& y, const QRectF& area)
    : mX(x), mY(y), mArea(area),
      mScaleX(static_cast<long double>(area.width()) / (x.Log ? x.Span() : x.Size)),
      mScaleY(static_cast<long double>(area.height()) / (y.Log ? y.Span() : y.Size))
{
}

long double PlotMapping::Right(long double x) const
{
    return mX.Offset(x) * mScaleX;
}

long double PlotMapping::Up(long double y) const
{
    return mY.Offset(y) * mScaleY;
}

QPointF PlotMapping::ToDevice(long double x, long double y) const
{
    return QPointF(mArea.left() + qreal(Right(x)), mArea.bottom() - qreal(Up(y)));
}

long double PlotMapping::ValueX(qreal deviceX) const
{
    if (mScaleX == 0)
        return mX.Min;
    return mX.ValueAt(static_cast<long double>(deviceX - mArea.left()) / mScaleX);
}

long double PlotMapping::ValueY(qreal deviceY) const
{
    if (mScaleY == 0)
        return mY.Min;
    return mY.ValueAt(static_cast<long double>(mArea.bottom() - deviceY) / mScaleY);
}

std::int64_t NearestPixel(long double v)
{
    constexpr long double limit = 1e15L;
    if (std::isnan(v))
        return 0;
    v = std::clamp(v, -limit, limit);
    // Exact in extended precision, and far cheaper than the library's nearbyint.
    std::int64_t t = static_cast<std::int64_t>(v);
    // The cast cut towards zero, so frac carries the sign of v. On a tie an odd t moves away from
    // zero: 2.5 stays 2, 3.5 becomes 4, -1.5 becomes -2.
    const long double frac = v - t;
    if (frac > 0.5L || (frac == 0.5L && (t & 1)))
        ++t;
    else if (frac < -0.5L || (frac == -0.5L && (t & 1)))
        --t;
    return t;
}

bool PlotScene::DrawPoint(const QColor& color, long double x, long double y)
{
    if (x < X.Min || x > X.Max() || y < Y.Min || y > Y.Max())
        return false;
    Strokes.push_back({color.rgb(), Qt::SolidLine, 1, {QPointF(double(x), double(y))}});
    return true;
}

bool PlotScene::DrawLine(const QColor& color, Qt::PenStyle penStyle, long double x1, long double y1,
                         long double x2, long double y2, qreal width)
{
    // Dropped when both ends lie beyond the same side. A segment that passes a corner outside may
    // still be kept; clipping hides it when drawn.
    if ((x1 < X.Min && x2 < X.Min) || (x1 > X.Max() && x2 > X.Max()) ||
        (y1 < Y.Min && y2 < Y.Min) || (y1 > Y.Max() && y2 > Y.Max()))
        return false;
    const QRgb rgb = color.rgb();
    const QPointF from{double(x1), double(y1)}, to{double(x2), double(y2)};
    if (!Strokes.empty()) {
        TPlotStroke& last = Strokes.back();
        // A curve arrives one segment at a time: continue its polyline.
        if (last.Color == rgb && last.Points.back() == from) {
            // The first point of a curve arrives as a dot: the curve goes on from it.
            if (last.Points.size() == 1) {
                last.PenStyle = penStyle;
                last.Width = width;
            }
            if (last.PenStyle == penStyle && last.Width == width) {
                last.Points.push_back(to);
                return true;
            }
        }
    }
    Strokes.push_back({rgb, penStyle, width, {from, to}});
    return true;
}

void PlotPen::AddPoint(PlotScene& scene, long double x, long double y)
{
    // The last point is remembered even when nothing was kept, so a curve entering from outside
    // still gets its crossing segment.
    if (mHasLast)
        scene.DrawLine(mColor, mPenStyle, mLastX, mLastY, x, y, mWidth);
    else
        scene.DrawPoint(mColor, x, y);
    mHasLast = true;
    mLastX = x;
    mLastY = y;
}

} // namespace vetra

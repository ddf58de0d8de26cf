/*
 * Draws a line by stepping along its longer axis and computing the other coordinate from the start
 * point in exact integers. Line settles the pen, cuts the range of steps to the clip and writes
 * through PixelSink, which checks the bounds of each pixel again. Position and dash phase depend
 * on the step number alone, so leaving out steps beyond the clip does not change the pixels inside
 * it.
 */
#include "LineRaster.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

namespace vetra {

namespace LineRaster
{
namespace
{

// Products of two far-away coordinates need more than 64 bits.
__extension__ typedef __int128 Wide;

// On/off run lengths of the cosmetic pen styles, starting with "on".
struct DashPattern {
    std::array<int, 6> runs;
    int count;
};

// A null result means that each step is drawn; solid lines take this path.
const DashPattern* PatternOf(Qt::PenStyle style)
{
    static const DashPattern dash{{18, 6}, 2};
    static const DashPattern dot{{3, 3}, 2};
    static const DashPattern dashDot{{9, 6, 3, 6}, 4};
    static const DashPattern dashDotDot{{9, 3, 3, 3, 3, 3}, 6};
    switch (style) {
    case Qt::DashLine:
        return &dash;
    case Qt::DotLine:
        return &dot;
    case Qt::DashDotLine:
        return &dashDot;
    case Qt::DashDotDotLine:
        return &dashDotDot;
    default:
        return nullptr;
    }
}

// Needs step >= 0 and period equal to the sum of the runs. Even runs are on: for dashDot (9, 6, 3,
// 6; period 24) step 40 gives position 16, which falls in the third run, so it is on.
bool PatternOn(const DashPattern& p, int period, std::int64_t step)
{
    int pos = static_cast<int>(step % period);
    for (int i = 0; i < p.count; ++i) {
        if (pos < p.runs[i])
            return i % 2 == 0;
        pos -= p.runs[i];
    }
    return false;
}

// floor(a / b) for b > 0
Wide FloorDiv(Wide a, Wide b)
{
    // Division truncates towards zero, so a negative quotient with a remainder goes one down: -7 /
    // 2 gives -3, corrected to -4.
    Wide q = a / b;
    if ((a % b != 0) && (a < 0))
        --q;
    return q;
}

std::int64_t FloorDiv64(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && (a < 0))
        --q;
    return q;
}

// Writes pixels straight into the image's memory, inside a clip rectangle
// already cut to the image.
class PixelSink
{
public:
    // bits() detaches a shared image, so it is called once, and only when there is something to
    // draw. mClip must stay declared before mBits, whose initialiser reads it.
    PixelSink(QImage& image, const QRect& clip)
        : mClip(clip & image.rect()), mBits(mClip.isEmpty() ? nullptr : image.bits()),
          mStride(image.bytesPerLine())
    {
    }
    bool Empty() const { return mBits == nullptr; }
    void Set(std::int64_t x, std::int64_t y, QRgb colour)
    {
        if (x < mClip.left() || x > mClip.right() || y < mClip.top() || y > mClip.bottom())
            return;
        reinterpret_cast<QRgb*>(mBits + y * mStride)[x] = colour;
    }

private:
    QRect mClip;
    uchar* mBits;
    qsizetype mStride;
};

// The pixels of a round brush of the given width, centred on a pixel.
std::vector<std::pair<int, int>> BrushOffsets(int width)
{
    // Even widths have no middle pixel, hence the half-pixel shift. Width 4 runs from -2 to 1 with
    // centres at -1.5 to 1.5; the corners (4.5 > 4) drop out and 12 pixels remain.
    std::vector<std::pair<int, int>> offsets;
    const int lo = -(width / 2);
    const int hi = lo + width - 1;
    const double centre = width % 2 == 0 ? 0.5 : 0.0;
    const double r2 = (width / 2.0) * (width / 2.0);
    for (int dy = lo; dy <= hi; ++dy)
        for (int dx = lo; dx <= hi; ++dx) {
            const double cx = dx + centre, cy = dy + centre;
            if (width >= 3 && cx * cx + cy * cy > r2)
                continue;
            offsets.emplace_back(dx, dy);
        }
    return offsets;
}

} // namespace

void SetPixel(QImage& image, const QRect& clip, std::int64_t x, std::int64_t y, QRgb colour)
{
    PixelSink sink(image, clip);
    if (!sink.Empty())
        sink.Set(x, y, 0xff000000u | colour);
}

void Line(QImage& image, const QRect& clip, std::int64_t x1, std::int64_t y1, std::int64_t x2,
          std::int64_t y2, QRgb colour, Qt::PenStyle style, int width)
{
    if (style == Qt::NoPen)
        return;
    if (width < 1)
        width = 1;
    const DashPattern* pattern = width == 1 ? PatternOf(style) : nullptr;
    int period = 0;
    if (pattern)
        for (int i = 0; i < pattern->count; ++i)
            period += pattern->runs[i];
    PixelSink sink(image, clip);
    if (sink.Empty())
        return;
    colour |= 0xff000000u;
    // Kept per thread, so that successive segments of one width share a brush without locking.
    static thread_local int brushWidth = 0;
    static thread_local std::vector<std::pair<int, int>> brush;
    if (width > 1 && width != brushWidth) {
        brush = BrushOffsets(width);
        brushWidth = width;
    }

    const std::int64_t dx = x2 - x1;
    const std::int64_t dy = y2 - y1;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    // A wide pen covers both ends; a one-pixel pen stops before the end.
    const std::int64_t lastStep = width > 1 ? n : n - 1;
    // For a segment of zero length a one-pixel pen draws nothing (lastStep is -1), while a wide
    // pen sets one brush dot.
    if (lastStep < 0)
        return;

    const std::int64_t a1 = xMajor ? x1 : y1;
    const std::int64_t b1 = xMajor ? y1 : x1;
    const std::int64_t da = xMajor ? dx : dy;
    const std::int64_t db = xMajor ? dy : dx;
    const int sa = da >= 0 ? 1 : -1;
    // A brush reaches about half its width from its centre; the margin keeps centres outside the
    // clip whose edge still shows inside.
    const int margin = width;
    const std::int64_t lo = (xMajor ? clip.left() : clip.top()) - margin;
    const std::int64_t hi = (xMajor ? clip.right() : clip.bottom()) + margin;
    const std::int64_t bLo = (xMajor ? clip.top() : clip.left()) - margin;
    const std::int64_t bHi = (xMajor ? clip.bottom() : clip.right()) + margin;

    // Steps whose major coordinate falls inside the clip range.
    std::int64_t first = sa > 0 ? lo - a1 : a1 - hi;
    // Solves lo <= a1 + sa * i <= hi for i. Walking left from 100 with lo -1 and hi 50 gives steps
    // 50 to 101, before the cut to the segment's own length.
    std::int64_t last = sa > 0 ? hi - a1 : a1 - lo;
    first = std::max<std::int64_t>(first, 0);
    last = std::min(last, lastStep);

    // Short segments, the usual case, stay in 64-bit arithmetic.
    constexpr std::int64_t smallLimit = std::int64_t(1) << 30;
    // Below 2^30 the product 2 * i * db stays under 2^61, so it cannot overflow.
    const bool small = n < smallLimit && std::llabs(db) < smallLimit;
    for (std::int64_t i = first; i <= last; ++i) {
        if (pattern && !PatternOn(*pattern, period, i))
            continue;
        const std::int64_t a = a1 + sa * i;
        // Minor coordinate: b1 + i*db/n rounded, halves upward.
        std::int64_t b = b1;
        // Adding n before dividing by 2n rounds to nearest: with n = 4 and db = -2, step 1 (-0.5)
        // gives 0 and step 3 (-1.5) gives -1. n is 0 only for a wide pen's single dot.
        if (n != 0)
            b += small ? FloorDiv64(2 * i * db + n, 2 * n)
                       : static_cast<std::int64_t>(FloorDiv(Wide(2) * i * db + n, Wide(2) * n));
        // Not a break: a slanted segment may enter the range at a later step.
        if (b < bLo || b > bHi)
            continue;
        const std::int64_t x = xMajor ? a : b;
        const std::int64_t y = xMajor ? b : a;
        if (width == 1)
            sink.Set(x, y, colour);
        else
            for (const auto& [ox, oy] : brush)
                sink.Set(x + ox, y + oy, colour);
    }
}

} // namespace LineRaster

} // namespace vetra

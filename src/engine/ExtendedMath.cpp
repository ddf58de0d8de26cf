#include "ExtendedMath.h"

#include <cstdint>
#include <cstring>

namespace vetra {

#ifdef VETRA_TABLE_EXP

namespace ExtendedMathDetail
{

namespace
{

long double ClearLowBits(long double x, int bits)
{
    std::uint64_t mantissa;
    std::memcpy(&mantissa, &x, sizeof mantissa);
    mantissa &= ~((std::uint64_t{1} << bits) - 1);
    std::memcpy(&x, &mantissa, sizeof mantissa);
    return x;
}

constexpr long double Ln2 = 0.693147180559945309417232121458176568L;
// ln 2 beyond long double: a double-double pair.
constexpr double Ln2DoubleHi = 0x1.62e42fefa39efp-1;
constexpr double Ln2DoubleLo = 0x1.abc9e3b39803fp-56;

// ln 2 = hi + lo with hi of 40 bits and lo holding the next 64.
void SplitLn2(long double& hi, long double& lo)
{
    hi = ClearLowBits(Ln2, 24);
    lo = (static_cast<long double>(Ln2DoubleHi) - hi) + static_cast<long double>(Ln2DoubleLo);
}

ExpTables MakeExpTables()
{
    ExpTables t{};
    for (int j = 0; j < TableSize; ++j)
        t.Exp2[j] = std::exp2(static_cast<long double>(j) / TableSize);
    for (int m = -ScaleRange; m < ScaleRange; ++m)
        t.Pow2[m + ScaleRange] = std::ldexp(1.0L, m);
    SplitLn2(t.Ln2NHi, t.Ln2NLo);
    t.Ln2NHi /= TableSize; // exact: a power of two
    t.Ln2NLo /= TableSize;
    return t;
}

constexpr int LogBits = 8;
constexpr int LogSize = 1 << LogBits;

struct LogTables {
    long double InvC[LogSize]; // 1 / (1 + j / 256)
    long double LogC[LogSize]; // ln(1 + j / 256), halved from j = 128 on
    long double Ln2Hi;         // ln 2 in two parts; e * Ln2Hi is exact
    long double Ln2Lo;
};

LogTables MakeLogTables()
{
    LogTables t{};
    for (int j = 0; j < LogSize; ++j) {
        const long double c = 1.0L + static_cast<long double>(j) / LogSize;
        t.InvC[j] = 1.0L / c;
        // From 1.5 on the point is taken as c / 2 with the exponent one higher,
        // so that arguments just below 1 add no large terms that cancel.
        t.LogC[j] = std::log(j >= LogSize / 2 ? c / 2 : c);
    }
    SplitLn2(t.Ln2Hi, t.Ln2Lo);
    return t;
}

const LogTables Log = MakeLogTables();

// ln(1 + r) for |r| up to about 1/128: the series to r^11, relative error far below 2^-64.
inline long double Log1pSmall(long double r)
{
    constexpr long double c2 = -1.0L / 2, c3 = 1.0L / 3, c4 = -1.0L / 4, c5 = 1.0L / 5,
                          c6 = -1.0L / 6, c7 = 1.0L / 7, c8 = -1.0L / 8, c9 = 1.0L / 9,
                          c10 = -1.0L / 10, c11 = 1.0L / 11;
    const long double p =
        c2 +
        r * (c3 +
             r * (c4 + r * (c5 + r * (c6 + r * (c7 + r * (c8 + r * (c9 + r * (c10 + r * c11))))))));
    return r + r * r * p;
}

} // namespace

const ExpTables Exp = MakeExpTables();

long double ExpSlow(long double x)
{
    return std::exp(x);
}

} // namespace ExtendedMathDetail

long double LnL(long double x)
{
    using namespace ExtendedMathDetail;
    // Zero, negatives, NaN, infinities and magnitudes beyond the scale table.
    if (!(x > 1e-70L && x < 1e70L))
        return std::log(x);
    const long double d = x - 1.0L;
    if (std::fabs(d) < 1.0L / LogSize)
        return Log1pSmall(d); // the exact argument near 1 keeps small results accurate
    // Exponent and leading mantissa bits from the double image of x; a rounding
    // of that image only moves r a little, which the series covers.
    const double xd = static_cast<double>(x);
    std::uint64_t bits;
    std::memcpy(&bits, &xd, sizeof bits);
    const int e = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    const int j = static_cast<int>((bits >> (52 - LogBits)) & (LogSize - 1));
    const long double m = x * Exp.Pow2[ScaleRange - e]; // exact
    const long double c = 1.0L + static_cast<long double>(j) / LogSize;
    const long double r = (m - c) * Log.InvC[j]; // m - c is exact
    const long double ef = e + (j >= LogSize / 2 ? 1 : 0);
    return (ef * Log.Ln2Hi + Log.LogC[j]) + (Log1pSmall(r) + ef * Log.Ln2Lo);
}

#else

long double LnL(long double x)
{
    return std::log(x);
}

#endif

long double PowerL(long double base, long double exponent)
{
    if (exponent == 0.0L)
        return 1.0L;
    if (base == 0.0L)
        return exponent > 0.0L ? 0.0L : HUGE_VALL;
    if (!(base > 0.0L) || std::isnan(exponent) || std::isinf(base))
        return std::pow(base, exponent);
    if (exponent == 1.0L)
        return base;
    return ExpL(exponent * LnL(base));
}

} // namespace vetra

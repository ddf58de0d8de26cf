#pragma once
// Exponential, logarithm and power in long double, the engine's working
// precision. Every evaluation of the engine goes through these, so a value
// computed twice is the same bit for bit.
//
// The library's long double exp and log cost around a hundred nanoseconds and
// an analysis needs tens of thousands of them. These table methods keep the
// long double accuracy (an error of about one unit in the last place of the
// 64-bit mantissa) with no calls and no stalls, so that independent
// evaluations overlap. Where long double is not the x87 format the library
// functions are used.

#include <cfloat>
#include <cmath>

namespace vetra {

long double LnL(long double x);
// Real power: an exponent of 0 gives 1, a base of 0 with a positive exponent 0.
long double PowerL(long double base, long double exponent);

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
#define VETRA_TABLE_EXP 1

namespace ExtendedMathDetail
{
constexpr int TableBits = 12;
constexpr int TableSize = 1 << TableBits;
constexpr int ScaleRange = 256; // 2^m is tabled for -256 <= m < 256

struct ExpTables {
    long double Exp2[TableSize];      // 2^(j / 4096)
    long double Pow2[2 * ScaleRange]; // 2^(m), m = index - 256
    long double Ln2NHi;               // ln 2 / 4096 in two parts; the first has
    long double Ln2NLo;               // its low bits clear so that k * Ln2NHi is exact
};
extern const ExpTables Exp;
long double ExpSlow(long double x);
} // namespace ExtendedMathDetail

// exp(x), given also a double close to x (within a few units of its last
// place) from which the table index is taken; a caller that has such a value
// ready keeps the conversion off the critical path. The result is a function
// of both arguments: a caller must always pass the same approximation.
inline long double ExpNear(long double x, double xApprox)
{
    using namespace ExtendedMathDetail;
    if (!(x > -170.0L && x < 170.0L))
        return ExpSlow(x);                        // NaN, infinities, and the rare large arguments
    constexpr double InvLn2N = 5909.278887481194; // 4096 / ln 2; any nearby k works
    constexpr double Round = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
    const double kd = (xApprox * InvLn2N + Round) - Round;
    const long long k = static_cast<long long>(kd);
    const long double kf = kd;
    const long double r = (x - kf * Exp.Ln2NHi) - kf * Exp.Ln2NLo; // |r| <= about ln 2 / 8192
    // exp(r) to r^4 (the next term is below 2^-70), in a short dependency chain.
    const long double r2 = r * r;
    const long double p = (1.0L + r) + r2 * ((1.0L / 2 + r * (1.0L / 6)) + r2 * (1.0L / 24));
    return Exp.Exp2[k & (TableSize - 1)] * p * Exp.Pow2[(k >> TableBits) + ScaleRange];
}

inline long double ExpL(long double x)
{
    return ExpNear(x, static_cast<double>(x));
}

#else

inline long double ExpL(long double x)
{
    return std::exp(x);
}
inline long double ExpNear(long double x, double)
{
    return std::exp(x);
}

#endif

} // namespace vetra

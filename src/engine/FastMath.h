#pragma once
// The exponential and logarithm of the fast path: no calls, no branches and a
// short chain of dependent operations, so that a loop of them vectorises and
// the evaluations overlap. Their error bounds are part of the fast path's
// bounds (and are checked against the long double functions by a test).

#include <bit>
#include <cstdint>

namespace vetra
{

// A function compiled twice, for processors with four-wide vectors and fused
// multiply-adds and for any other, the right one chosen when the program loads.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define VETRA_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VETRA_VECTOR_CLONES
#endif

// Relative error bound of ExpFast for |t| <= 700.
constexpr double ExpFastError = 4 * 0x1p-53;

// exp(t) for |t| <= 700; beyond that (or for not a number) the value is
// meaningless, and callers must not rely on it.
inline double ExpFast(double t)
{
    constexpr double Log2e = 1.4426950408889634;
    constexpr double Ln2Hi = 6.93147180369123816490e-01; // low bits clear: k * Ln2Hi is exact
    constexpr double Ln2Lo = 1.90821492927058770002e-10;
    constexpr double Shift = 0x1.8p52; // adding it rounds to an integer in the low bits
    const double kd = t * Log2e + Shift;
    const double k = kd - Shift;
    const double r = (t - k * Ln2Hi) - k * Ln2Lo; // |r| <= 0.35
    // Taylor series to r^13 (the rest is below 2^-60), by Estrin's scheme.
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r8 = r4 * r4;
    const double a0 = 1.0 + r;
    const double a1 = 1.0 / 2 + r * (1.0 / 6);
    const double a2 = 1.0 / 24 + r * (1.0 / 120);
    const double a3 = 1.0 / 720 + r * (1.0 / 5040);
    const double a4 = 1.0 / 40320 + r * (1.0 / 362880);
    const double a5 = 1.0 / 3628800 + r * (1.0 / 39916800);
    const double a6 = 1.0 / 479001600 + r * (1.0 / 6227020800);
    const double b0 = a0 + r2 * a1;
    const double b1 = a2 + r2 * a3;
    const double b2 = a4 + r2 * a5;
    const double c0 = b0 + r4 * b1;
    const double c1 = b2 + r4 * a6;
    const double p = c0 + r8 * c1;
    const std::uint64_t kBits =
        std::bit_cast<std::uint64_t>(kd) - std::bit_cast<std::uint64_t>(Shift);
    const double scale = std::bit_cast<double>((kBits + 1023) << 52);
    return p * scale;
}

// Absolute error bound of LogFast: |LogFast(x) - ln x| <= LogFastError * (1 + |ln x|).
constexpr double LogFastError = 3 * 0x1p-53;

// ln x for a normal positive x (from 2^-1022 to the largest double); for
// anything else the value is meaningless, and callers must not rely on it.
inline double LogFast(double x)
{
    constexpr double Ln2Hi = 6.93147180369123816490e-01; // low bits clear: e * Ln2Hi is exact
    constexpr double Ln2Lo = 1.90821492927058770002e-10;
    constexpr std::uint64_t HalfRoot2 = 0x3fe6a09e667f3bcd; // sqrt(1/2)
    constexpr std::uint64_t Bias = std::uint64_t{1024} << 52;
    constexpr std::uint64_t ExponentBits = std::uint64_t{0xfff} << 52;
    // x = m 2^e with m in [sqrt(1/2), sqrt(2)) and e in [-1022, 1024]. Only
    // 64-bit integer operations that four-wide vectors have: e + 1024 in the
    // top bits, then e as a double by way of 2^52's mantissa.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t biased = (bits - HalfRoot2 + Bias) & ExponentBits; // (e + 1024) << 52
    const double m = std::bit_cast<double>(bits - (biased - Bias));
    const double ed = std::bit_cast<double>(std::bit_cast<std::uint64_t>(0x1p52) | (biased >> 52)) -
                      (0x1p52 + 1024.0);
    const double f = m - 1.0;       // exact: m lies within a factor 2 of 1
    const double s = f / (f + 2.0); // |s| <= 0.1716
    const double z = s * s;         // <= 0.02944
    // ln m = 2 atanh s = 2 s (1 + z/3 + z^2/5 + ...) to z^10 (the rest is below 2^-62),
    // by Estrin's scheme.
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double z8 = z4 * z4;
    const double a0 = 1.0 + z * (1.0 / 3);
    const double a1 = 1.0 / 5 + z * (1.0 / 7);
    const double a2 = 1.0 / 9 + z * (1.0 / 11);
    const double a3 = 1.0 / 13 + z * (1.0 / 15);
    const double a4 = 1.0 / 17 + z * (1.0 / 19);
    const double b0 = a0 + z2 * a1;
    const double b1 = a2 + z2 * a3;
    const double c0 = b0 + z4 * b1;
    const double c1 = a4 + z2 * (1.0 / 21);
    const double p = c0 + z8 * c1;
    return ed * Ln2Hi + (ed * Ln2Lo + 2.0 * s * p);
}

} // namespace vetra

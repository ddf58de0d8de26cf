#pragma once
// The exponential of the fast path: no calls, no branches and a short chain of
// dependent operations, so that a loop of them vectorises and the evaluations
// overlap. Its error bound is part of the fast path's bounds (and is checked
// against the long double exponential by a test).

#include <bit>
#include <cstdint>

namespace vetra {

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

} // namespace vetra

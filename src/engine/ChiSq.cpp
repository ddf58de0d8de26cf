#include "ChiSq.h"

#include "EngineErrors.h"
#include "ExtendedMath.h"
#include "ReportFormat.h"

#include <cmath>
#include <string>

namespace vetra {

namespace
{
constexpr long double Epsilon = 1e-8L;
constexpr long double BigNumber = 1e30L;
// Both expansions meet Epsilon within a few dozen steps for the degrees of
// freedom and statistics an analysis produces; only arguments of the order
// of 1e9 and beyond need more. Reaching a cap means the value has not settled.
constexpr int MaxFractionSteps = 100000;
constexpr int MaxSeriesTerms = 100000;

[[noreturn]] void NotConverged(const char* expansion, long double a, long double x, int steps)
{
    throw EChiSquareNotConverged(std::string("Chi2: the ") + expansion +
                                 " of the incomplete gamma function did not converge in " +
                                 std::to_string(steps) +
                                 " steps for a = " + FormatGeneral(static_cast<double>(a)) +
                                 ", x = " + FormatGeneral(static_cast<double>(x)));
}

// Abramowitz and Stegun 6.1.36: Gamma(1 + z), 0 <= z < 1.
constexpr long double GammaCoefficients[8] = {-0.577191652L, 0.988205891L,  -0.897056937L,
                                              0.918206857L,  -0.756704078L, 0.482199394L,
                                              -0.193527818L, 0.035868343L};
} // namespace

double ChiSquareP(double DF, double Chi2)
{
    if (!(DF > 0.0) || !(Chi2 >= 0.0))
        throw EAssertionFailed("Chi2 called by illegal input", AssertionAt::ChiSquareInput);
    const double a = DF / 2.0;
    const double x = Chi2 / 2.0;
    return static_cast<double>(1.0L - IncompleteGammaP(a, x, LnGamma(a)));
}

double LnGamma(double x)
{
    const long double X = x;
    if (X < 1e-10L)
        return static_cast<double>(-LnL(X));
    if (X > 15.0L) {
        // Stirling's series to the x^-7 term.
        const long double lnX = LnL(X);
        const long double r = (X - 0.5L) * lnX - X + LnL(2.5066282746310005L) + 1.0L / (12.0L * X) -
                              1.0L / (360.0L * X * X * X) +
                              (1.0L / 1260.0L - 1.0L / (1680.0L * X * X)) * ExpL(-5.0L * lnX);
        return static_cast<double>(r);
    }
    long double acc = 0.0L;
    long double z;
    if (X < 1.0L) {
        acc = -LnL(X);
        z = X;
    } else if (X < 2.0L) {
        z = X - 1.0L;
    } else {
        z = X;
        do {
            acc += LnL(z - 1.0L);
            z -= 1.0L;
        } while (z >= 2.0L);
        z -= 1.0L;
    }
    long double sum = 1.0L;
    long double power = z;
    for (long double b : GammaCoefficients) {
        sum += b * power;
        power *= z;
    }
    return static_cast<double>(LnL(sum) + acc);
}

double IncompleteGammaP(double a, double x, double LnGammaA)
{
    if (x <= 0.0)
        return 0.0;
    const long double A = a;
    const long double X = x;
    const long double f = ExpL(A * LnL(X) - X - LnGammaA);
    if (X > 1.0L && X >= A) {
        // Continued fraction for Q = 1 - P (Cephes igamc recurrence).
        long double y = 1.0L - A;
        long double z = X + y + 1.0L;
        long double c = 0.0L;
        long double p2 = 1.0L;
        long double q2 = X;
        long double p1 = X + 1.0L;
        long double q1 = z * X;
        long double ans = p1 / q1;
        // An infinite statistic (the consistency of a maximum likelihood of
        // exactly 0) gives NaN, as it always has: stored results hold it, so it
        // stays the value rather than becoming an error.
        if (std::isinf(X))
            return static_cast<double>(1.0L - f * ans);
        bool converged = false;
        for (int step = 0; step < MaxFractionSteps; ++step) {
            c += 1.0L;
            y += 1.0L;
            z += 2.0L;
            const long double yc = y * c;
            const long double pk = p1 * z - p2 * yc;
            const long double qk = q1 * z - q2 * yc;
            if (qk != 0.0L) {
                const long double r = pk / qk;
                const long double t = std::fabs(ans - r);
                if (t <= Epsilon && t <= Epsilon * r) {
                    converged = true;
                    break;
                }
                ans = r;
            }
            p2 = p1;
            q2 = q1;
            p1 = pk;
            q1 = qk;
            if (std::fabs(pk) >= BigNumber) {
                p2 /= BigNumber;
                q2 /= BigNumber;
                p1 /= BigNumber;
                q1 /= BigNumber;
            }
        }
        if (!converged)
            NotConverged("continued fraction", A, X, MaxFractionSteps);
        return static_cast<double>(1.0L - f * ans);
    }
    long double sum = 1.0L;
    long double del = 1.0L;
    long double ap = A;
    int terms = 0;
    do {
        if (++terms > MaxSeriesTerms)
            NotConverged("series", A, X, MaxSeriesTerms);
        ap += 1.0L;
        del = del * X / ap;
        sum += del;
    } while (del > Epsilon);
    return static_cast<double>(sum * f / A);
}

} // namespace vetra

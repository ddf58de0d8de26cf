#include "DemographyFit.h"

#include "BatchRunner.h"
#include "Prng.h"
#include "WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <utility>

namespace vetra
{

namespace
{

constexpr double Inf = std::numeric_limits<double>::infinity();
// Below this share of its maximum a curve adds less than 1e-10 of a skeleton's
// likelihood at any reasonable model (whose cells hold 1e-4 or more near the
// curve's peak), so each row is summed over the span where it is above it.
constexpr double CurveFloor = 1e-14;
// Log theta is searched inside these bounds; a fit that ends near one has a
// parameter running to 0 or to infinity.
constexpr double LogLow = -30.0, LogHigh = 3.0;
// A parameter whose 95 % interval spans more than a factor of exp(2 * 1.96 * 3)
// is not determined by the sample.
constexpr double MaxLogSe = 3.0;

std::vector<std::vector<double>> builtInStarts(MortalityKind kind)
{
    switch (kind) {
    case MortalityKind::Gompertz:
        return {{0.002, 0.1}, {0.02, 0.03}, {0.005, 0.06}, {0.0005, 0.12}};
    case MortalityKind::GompertzMakeham:
        return {
            {0.002, 0.05, 0.01}, {0.02, 0.03, 0.002}, {0.0005, 0.1, 0.02}, {0.005, 0.07, 0.005}};
    case MortalityKind::Siler:
        return {{0.002, 0.06, 0.005, 0.02, 0.3},
                {0.01, 0.04, 0.002, 0.005, 1.0},
                {0.0005, 0.1, 0.01, 0.05, 0.1},
                {0.005, 0.07, 0.001, 0.01, 0.5}};
    }
    return {};
}

std::vector<double> logOf(const std::vector<double>& v)
{
    std::vector<double> out(v.size());
    std::transform(v.begin(), v.end(), out.begin(), [](double x) { return std::log(x); });
    return out;
}

std::vector<double> expOf(const std::vector<double>& v)
{
    std::vector<double> out(v.size());
    std::transform(v.begin(), v.end(), out.begin(), [](double x) { return std::exp(x); });
    return out;
}

struct Minimum {
    std::vector<double> X;
    double F = Inf;
    bool Converged = false;
    int Evaluations = 0;
};

// Nelder-Mead with the usual coefficients; converged when the simplex has
// shrunk to xTol on every axis and its values agree within fTol (relative).
struct Tolerance {
    double X = 1e-7;
    double F = 1e-10;
};

template <class F>
Minimum nelderMead(F f, const std::vector<double>& x0, double step, int maxEvaluations,
                   Tolerance tol)
{
    const std::size_t n = x0.size();
    std::vector<std::vector<double>> p(n + 1, x0);
    std::vector<double> y(n + 1);
    Minimum m;
    auto eval = [&](const std::vector<double>& x) {
        ++m.Evaluations;
        const double v = f(x);
        return std::isnan(v) ? Inf : v;
    };
    for (std::size_t i = 0; i < n; ++i)
        p[i + 1][i] += step;
    for (std::size_t i = 0; i <= n; ++i)
        y[i] = eval(p[i]);
    std::vector<std::size_t> order(n + 1);
    std::vector<double> centre(n), trial(n), trial2(n);
    while (m.Evaluations < maxEvaluations) {
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](auto a, auto b) { return y[a] < y[b]; });
        const std::size_t best = order[0], worst = order[n], second = order[n - 1];
        double size = 0;
        for (std::size_t i = 0; i <= n; ++i)
            for (std::size_t k = 0; k < n; ++k)
                size = std::max(size, std::fabs(p[i][k] - p[best][k]));
        if (std::isfinite(y[best]) && size < tol.X &&
            y[worst] - y[best] <= tol.F * (1 + std::fabs(y[best]))) {
            m.Converged = true;
            break;
        }
        std::fill(centre.begin(), centre.end(), 0.0);
        for (std::size_t i = 0; i <= n; ++i)
            if (i != worst)
                for (std::size_t k = 0; k < n; ++k)
                    centre[k] += p[i][k] / double(n);
        for (std::size_t k = 0; k < n; ++k)
            trial[k] = centre[k] + (centre[k] - p[worst][k]);
        const double yr = eval(trial);
        if (yr < y[best]) {
            for (std::size_t k = 0; k < n; ++k)
                trial2[k] = centre[k] + 2 * (centre[k] - p[worst][k]);
            const double ye = eval(trial2);
            if (ye < yr)
                p[worst] = trial2, y[worst] = ye;
            else
                p[worst] = trial, y[worst] = yr;
        } else if (yr < y[second]) {
            p[worst] = trial, y[worst] = yr;
        } else {
            const bool outside = yr < y[worst];
            for (std::size_t k = 0; k < n; ++k)
                trial2[k] = outside ? centre[k] + 0.5 * (trial[k] - centre[k])
                                    : centre[k] + 0.5 * (p[worst][k] - centre[k]);
            const double yc = eval(trial2);
            if (yc < std::min(yr, y[worst])) {
                p[worst] = trial2, y[worst] = yc;
            } else {
                for (std::size_t i = 0; i <= n; ++i)
                    if (i != best) {
                        for (std::size_t k = 0; k < n; ++k)
                            p[i][k] = p[best][k] + 0.5 * (p[i][k] - p[best][k]);
                        y[i] = eval(p[i]);
                    }
            }
        }
    }
    const std::size_t best = std::min_element(y.begin(), y.end()) - y.begin();
    m.X = p[best];
    m.F = y[best];
    return m;
}

// Nelder-Mead, restarted from its end until a restart gains nothing: a
// simplex can collapse before the maximum.
template <class F>
Minimum minimise(F f, const std::vector<double>& x0, double step, int maxEvaluations, Tolerance tol)
{
    Minimum m = nelderMead(f, x0, step, maxEvaluations, tol);
    for (int restart = 0; restart < 8 && m.Evaluations < maxEvaluations; ++restart) {
        Minimum again = nelderMead(f, m.X, step / 10, maxEvaluations - m.Evaluations, tol);
        again.Evaluations += m.Evaluations;
        const bool gained = again.F < m.F - tol.F * (1 + std::fabs(m.F));
        if (again.F <= m.F)
            m = again;
        else
            m.Evaluations = again.Evaluations;
        if (!gained)
            break;
    }
    return m;
}

// Inverse of a symmetric positive-definite matrix by Cholesky; false when it is
// not.
bool invertSpd(std::vector<double> a, std::size_t n, std::vector<double>& inverse)
{
    std::vector<double> l(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            long double s = a[i * n + j];
            for (std::size_t k = 0; k < j; ++k)
                s -= static_cast<long double>(l[i * n + k]) * l[j * n + k];
            if (i == j) {
                if (!(s > 0))
                    return false;
                l[i * n + i] = static_cast<double>(std::sqrt(s));
            } else {
                l[i * n + j] = static_cast<double>(s / l[j * n + j]);
            }
        }
    inverse.assign(n * n, 0.0);
    for (std::size_t c = 0; c < n; ++c) {
        std::vector<double> y(n, 0.0), x(n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            long double s = i == c ? 1.0L : 0.0L;
            for (std::size_t k = 0; k < i; ++k)
                s -= static_cast<long double>(l[i * n + k]) * y[k];
            y[i] = static_cast<double>(s / l[i * n + i]);
        }
        for (std::size_t i = n; i-- > 0;) {
            long double s = y[i];
            for (std::size_t k = i + 1; k < n; ++k)
                s -= static_cast<long double>(l[k * n + i]) * x[k];
            x[i] = static_cast<double>(s / l[i * n + i]);
        }
        for (std::size_t i = 0; i < n; ++i)
            inverse[i * n + c] = x[i];
    }
    return true;
}

// f at every point: in one call when f takes them together (one pass over a
// sample's curves instead of one a point), else one after the other.
template <class F>
std::vector<double> valuesAt(F& f, const std::vector<std::vector<double>>& points)
{
    if constexpr (requires { f.At(points); }) {
        return f.At(points);
    } else {
        std::vector<double> values;
        for (const std::vector<double>& p : points)
            values.push_back(f(p));
        return values;
    }
}

// The points of the central differences at x (step h on every axis), after
// the points already in points.
void differencePoints(const std::vector<double>& x, double h,
                      std::vector<std::vector<double>>& points)
{
    const std::size_t k = x.size();
    auto at = [&](std::size_t p, double dp, std::size_t q, double dq) {
        std::vector<double> y = x;
        y[p] += dp;
        y[q] += dq;
        points.push_back(std::move(y));
    };
    for (std::size_t p = 0; p < k; ++p) {
        at(p, h, p, 0);
        at(p, -h, p, 0);
        for (std::size_t q = 0; q < p; ++q) {
            at(p, h, q, h);
            at(p, h, q, -h);
            at(p, -h, q, h);
            at(p, -h, q, -h);
        }
    }
}

// Gradient and Hessian from the values v at differencePoints(x, h), f(x) = fx.
void fromDifferences(const double* v, std::size_t k, double fx, double h, std::vector<double>& grad,
                     std::vector<double>& hess)
{
    grad.assign(k, 0.0);
    hess.assign(k * k, 0.0);
    std::size_t i = 0;
    for (std::size_t p = 0; p < k; ++p) {
        const double up = v[i], down = v[i + 1];
        i += 2;
        grad[p] = (up - down) / (2 * h);
        hess[p * k + p] = (up - 2 * fx + down) / (h * h);
        for (std::size_t q = 0; q < p; ++q) {
            const double d = (v[i] - v[i + 1] - v[i + 2] + v[i + 3]) / (4 * h * h);
            i += 4;
            hess[p * k + q] = hess[q * k + p] = d;
        }
    }
}

// Gradient and Hessian of f at x by central differences (step h on every axis).
template <class F>
void derivatives(F f, const std::vector<double>& x, double fx, double h, std::vector<double>& grad,
                 std::vector<double>& hess, int& evaluations)
{
    std::vector<std::vector<double>> points;
    differencePoints(x, h, points);
    evaluations += int(points.size());
    const std::vector<double> v = valuesAt(f, points);
    fromDifferences(v.data(), x.size(), fx, h, grad, hess);
}

// f at y and the gradient and Hessian of f there, in one call of f: true
// when f(y) is below below (the differences are then in grad and hess).
template <class F>
bool valueAndDerivatives(F f, const std::vector<double>& y, double below, double h, double& fy,
                         std::vector<double>& grad, std::vector<double>& hess, int& evaluations)
{
    std::vector<std::vector<double>> points{y};
    differencePoints(y, h, points);
    evaluations += int(points.size());
    const std::vector<double> v = valuesAt(f, points);
    fy = v[0];
    if (!(fy < below))
        return false;
    fromDifferences(v.data() + 1, y.size(), fy, h, grad, hess);
    return true;
}

// Newton steps with step halving from a point near the minimum; converged
// when the predicted gain of a full step is below 1e-9. Not converged when
// the Hessian is not positive definite there or no step gains. Ahead: each
// full step is evaluated with the differences at its end (and a start whose
// value is NaN with its first differences), so that f's data are read once a
// step when f takes points together; the same steps, and differences
// evaluated in vain when a full step does not gain.
template <class F> Minimum newtonPolish(F f, Minimum m, int maxEvaluations, bool ahead = false)
{
    m.Converged = false;
    const std::size_t k = m.X.size();
    std::vector<double> grad, hess, inverse;
    bool known = false; // grad and hess are those at m.X
    if (ahead && std::isnan(m.F)) {
        valueAndDerivatives(f, m.X, Inf, 1e-3, m.F, grad, hess, m.Evaluations);
        known = m.F < Inf;
    }
    for (int iteration = 0; iteration < 30 && m.Evaluations < maxEvaluations; ++iteration) {
        if (!std::exchange(known, false))
            derivatives(f, m.X, m.F, 1e-3, grad, hess, m.Evaluations);
        if (!invertSpd(hess, k, inverse))
            return m;
        std::vector<double> step(k, 0.0);
        double decrement = 0;
        for (std::size_t p = 0; p < k; ++p) {
            for (std::size_t q = 0; q < k; ++q)
                step[p] -= inverse[p * k + q] * grad[q];
            decrement -= step[p] * grad[p];
        }
        if (decrement / 2 < 1e-9) {
            m.Converged = true;
            return m;
        }
        bool moved = false;
        for (double t = 1.0; t > 1e-4; t /= 2) {
            std::vector<double> y = m.X;
            for (std::size_t p = 0; p < k; ++p)
                y[p] += t * step[p];
            double fy = Inf;
            if (ahead && t == 1.0) {
                known = valueAndDerivatives(f, y, m.F, 1e-3, fy, grad, hess, m.Evaluations);
            } else {
                ++m.Evaluations;
                fy = f(y);
            }
            if (fy < m.F) {
                m.X = y;
                m.F = fy;
                moved = true;
                break;
            }
        }
        if (!moved) {
            // No step gains: the point is as good as the differences can tell.
            m.Converged = decrement / 2 < 1e-6;
            return m;
        }
    }
    return m;
}

// The mean age at death and life expectancy at 15 of fit with their 95 %
// intervals by the delta method: log theta at x, covariance over the
// parameters free (in that order), the others held.
void deltaIntervals(MortalityFit& fit, const std::vector<double>& x,
                    const std::vector<std::size_t>& free, const std::vector<double>& covariance)
{
    const std::size_t n = free.size();
    auto delta = [&](auto g, double& value, Interval& interval) {
        value = g(x);
        std::vector<double> grad(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<double> up = x, down = x;
            up[free[i]] += 1e-4;
            down[free[i]] -= 1e-4;
            grad[i] = (g(up) - g(down)) / 2e-4;
        }
        double var = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                var += grad[i] * covariance[i * n + j] * grad[j];
        const double sd = std::sqrt(std::max(var, 0.0));
        interval = {value - 1.96 * sd, value + 1.96 * sd};
    };
    const MortalityKind kind = fit.Model.Kind;
    const double growth = fit.Model.Growth;
    delta(
        [&](const std::vector<double>& phi) {
            return MortalityModel{kind, expOf(phi), growth}.MeanAgeAtDeath();
        },
        fit.MeanAge, fit.MeanAgeInterval);
    delta(
        [&](const std::vector<double>& phi) {
            return MortalityModel{kind, expOf(phi), growth}.LifeExpectancyAt15();
        },
        fit.LifeExpectancy, fit.LifeExpectancyInterval);
    fit.IntervalsOfAges = true;
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(v.begin(), v.end());
    const double pos = q * double(v.size() - 1);
    const std::size_t i = static_cast<std::size_t>(std::floor(pos));
    if (i + 1 >= v.size())
        return v.back();
    return v[i] + (pos - double(i)) * (v[i + 1] - v[i]);
}

double cellWidth(int i)
{
    return (i == 0 || i == DemographyGridPoints - 1) ? 0.125 : 0.25;
}

double normal(Prng& rng)
{
    // Box-Muller; the second value is dropped to keep draws independent of use.
    const double u1 = rng.uniform(), u2 = rng.uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

} // namespace

double DemographyGridAge(int i)
{
    return 15.0 + 0.25 * i;
}

bool LikelihoodCurves::Add(const double* values)
{
    double top = 0.0;
    for (int j = 0; j < DemographyGridPoints; ++j) {
        if (!std::isfinite(values[j]) || values[j] < 0)
            return false;
        top = std::max(top, values[j]);
    }
    if (!(top > 0))
        return false;
    const auto scaled = [&](int j) {
        const double v = values[j] / top;
        return v < CurveFloor ? 0.0 : v;
    };
    // The span of the row above the floor.
    int lo = 0, hi = DemographyGridPoints;
    while (scaled(lo) == 0.0)
        ++lo;
    while (scaled(hi - 1) == 0.0)
        --hi;
    Spans.push_back({lo, hi, Values.size()});
    for (int j = lo; j < hi; ++j)
        Values.push_back(scaled(j));
    return true;
}

void LikelihoodCurves::Clear()
{
    Values.clear();
    Spans.clear();
}

std::vector<double> LikelihoodCurves::Row(int i) const
{
    std::vector<double> row(DemographyGridPoints, 0.0);
    const auto [lo, hi] = Span(i);
    std::copy(SpanValues(i), SpanValues(i) + (hi - lo), row.begin() + lo);
    return row;
}

namespace
{

// The sum of span[j] * m[j] over [0, n) in four running sums, so the compiler
// can keep them in vector registers; every caller sums in this one order, so a
// skeleton's likelihood is the same number whichever function computes it.
double SpanDot(const double* row, const double* m, int n)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int j = 0;
    const int hi = n;
    for (; j + 4 <= hi; j += 4) {
        s0 += row[j] * m[j];
        s1 += row[j + 1] * m[j + 1];
        s2 += row[j + 2] * m[j + 2];
        s3 += row[j + 3] * m[j + 3];
    }
    for (; j < hi; ++j)
        s0 += row[j] * m[j];
    return (s0 + s1) + (s2 + s3);
}

} // namespace

double MarginalLogLikelihood(const LikelihoodCurves& curves, const std::vector<double>& masses)
{
    long double sum = 0.0L;
    const double* m = masses.data();
    for (int i = 0; i < curves.Count(); ++i) {
        const auto [lo, hi] = curves.Span(i);
        const double s = SpanDot(curves.SpanValues(i), m + lo, hi - lo);
        if (!(s > 0))
            return -Inf;
        sum += std::log(s);
    }
    return static_cast<double>(sum);
}

std::vector<double> MarginalLogLikelihoods(const LikelihoodCurves& curves,
                                           const std::vector<std::vector<double>>& masses)
{
    const std::size_t n = masses.size();
    std::vector<long double> sums(n, 0.0L);
    std::vector<char> zero(n, 0); // a skeleton got probability 0
    for (int i = 0; i < curves.Count(); ++i) {
        const double* row = curves.SpanValues(i);
        const auto [lo, hi] = curves.Span(i);
        for (std::size_t k = 0; k < n; ++k) {
            if (zero[k])
                continue;
            const double s = SpanDot(row, masses[k].data() + lo, hi - lo);
            if (!(s > 0))
                zero[k] = 1;
            else
                sums[k] += std::log(s);
        }
    }
    std::vector<double> values(n);
    for (std::size_t k = 0; k < n; ++k)
        values[k] = zero[k] ? -Inf : static_cast<double>(sums[k]);
    return values;
}

namespace
{

// -log L of log theta; +infinity outside the bounds of the search.
struct NegativeLogLikelihood {
    const LikelihoodCurves& Curves;
    MortalityKind Kind;
    double Growth;

    bool Inside(const std::vector<double>& phi) const
    {
        return std::all_of(phi.begin(), phi.end(),
                           [](double v) { return v > LogLow && v < LogHigh; });
    }
    double operator()(const std::vector<double>& phi) const
    {
        if (!Inside(phi))
            return Inf;
        return -MarginalLogLikelihood(Curves,
                                      MortalityModel{Kind, expOf(phi), Growth}.GridMasses());
    }
    // The same at several points, the curves read once for all of them:
    // the same values, bit for bit.
    std::vector<double> At(const std::vector<std::vector<double>>& points) const
    {
        std::vector<double> values(points.size(), Inf);
        std::vector<std::vector<double>> masses;
        std::vector<std::size_t> inside;
        for (std::size_t p = 0; p < points.size(); ++p)
            if (Inside(points[p])) {
                inside.push_back(p);
                masses.push_back(MortalityModel{Kind, expOf(points[p]), Growth}.GridMasses());
            }
        const std::vector<double> sums = MarginalLogLikelihoods(Curves, masses);
        for (std::size_t i = 0; i < inside.size(); ++i)
            values[inside[i]] = -sums[i];
        return values;
    }
};

} // namespace

MortalityFit FitMortality(const LikelihoodCurves& curves, MortalityKind kind,
                          const FitSettings& settings)
{
    MortalityFit fit;
    fit.Model.Kind = kind;
    fit.Model.Growth = settings.Growth;
    const std::vector<std::string> names = MortalityParameterNames(kind);
    const std::size_t k = names.size();
    if (curves.Count() == 0) {
        fit.Problem = "no likelihood curves to fit";
        return fit;
    }
    const NegativeLogLikelihood negLogLik{curves, kind, settings.Growth};
    std::vector<std::vector<double>> starts = settings.Starts;
    if (starts.empty())
        for (const auto& s : builtInStarts(kind))
            starts.push_back(logOf(s));
    std::vector<Minimum> ends;
    Minimum best;
    if (settings.NewtonFromStart && starts.size() == 1) {
        // A start next to the maximum (a bootstrap refit): Newton steps alone
        // finish it; the simplex takes over only when they do not.
        Minimum m;
        m.X = starts.front();
        m.F = std::numeric_limits<double>::quiet_NaN(); // taken with the first differences
        best = newtonPolish(negLogLik, m, settings.MaxEvaluations, true);
        if (best.Converged) {
            fit.Evaluations += best.Evaluations;
            ends.push_back(best);
        }
    }
    if (ends.empty()) {
        // Every start to a loose end, then the best of them to a tight one.
        for (const auto& s : starts) {
            ends.push_back(minimise(negLogLik, s, 0.5, settings.MaxEvaluations, {1e-2, 1e-6}));
            fit.Evaluations += ends.back().Evaluations;
        }
        const Minimum& loose =
            *std::min_element(ends.begin(), ends.end(), [](auto& a, auto& b) { return a.F < b.F; });
        best = loose;
        best.Evaluations = 0;
        best = newtonPolish(negLogLik, best, settings.MaxEvaluations);
        if (!best.Converged) {
            // Far from a clear maximum for Newton: let the simplex finish.
            const int used = best.Evaluations;
            best = minimise(negLogLik, best.X, 0.05, settings.MaxEvaluations, {});
            best.Evaluations += used;
        }
        fit.Evaluations += best.Evaluations;
    }
    fit.Starts = static_cast<int>(ends.size());
    for (const Minimum& e : ends)
        fit.StartsAgreeing += e.F <= best.F + 0.01 ? 1 : 0;
    fit.Model.Theta = expOf(best.X);
    fit.LogLikelihood = -best.F;
    fit.Aic = 2.0 * best.F + 2.0 * double(k);
    if (!std::isfinite(best.F)) {
        fit.Problem = "no parameter values give every skeleton a positive likelihood";
        return fit;
    }
    if (!best.Converged) {
        fit.Problem = "the search did not settle within " +
                      std::to_string(settings.MaxEvaluations) + " evaluations";
        return fit;
    }
    fit.Settled = true;
    fit.MeanAge = fit.Model.MeanAgeAtDeath();
    fit.LifeExpectancy = fit.Model.LifeExpectancyAt15();
    if (!settings.Information)
        return fit;
    const std::vector<double> x = best.X;
    // What the sample determines when the parameters held are not: the mean
    // age and life expectancy from the information of the others, those held
    // where the search left them (the likelihood hardly changes along them).
    auto without = [&](const std::vector<std::size_t>& held, std::string problem) {
        fit.Problem = std::move(problem);
        std::vector<std::size_t> free;
        std::vector<double> y;
        for (std::size_t q = 0; q < k; ++q) {
            if (std::find(held.begin(), held.end(), q) != held.end()) {
                fit.Undetermined.push_back(names[q]);
                continue;
            }
            free.push_back(q);
            y.push_back(x[q]);
        }
        auto reduced = [&](const std::vector<double>& z) {
            std::vector<double> full = x;
            for (std::size_t i = 0; i < free.size(); ++i)
                full[free[i]] = z[i];
            return negLogLik(full);
        };
        std::vector<double> grad, info, covariance;
        derivatives(reduced, y, best.F, 1e-3, grad, info, fit.Evaluations);
        if (!free.empty() && invertSpd(info, free.size(), covariance))
            deltaIntervals(fit, x, free, covariance);
        return fit;
    };
    std::vector<std::size_t> atBound;
    std::string problem;
    for (std::size_t p = 0; p < k; ++p)
        if (x[p] < LogLow + 2 || x[p] > LogHigh - 1) {
            if (atBound.empty())
                problem = "parameter " + names[p] +
                          (x[p] < LogLow + 2 ? " runs to 0" : " runs to infinity");
            atBound.push_back(p);
        }
    if (!atBound.empty())
        return without(atBound, problem);

    // Observed information on log theta by central differences.
    std::vector<double> grad, info;
    derivatives(negLogLik, x, best.F, 1e-3, grad, info, fit.Evaluations);
    if (!invertSpd(info, k, fit.Covariance)) {
        fit.Problem = "the information matrix is not positive definite (no maximum)";
        return fit;
    }
    for (std::size_t p = 0; p < k; ++p) {
        const double se = std::sqrt(fit.Covariance[p * k + p]);
        if (!(se <= MaxLogSe)) {
            fit.Covariance.clear();
            fit.StandardError.clear();
            fit.ThetaInterval.clear();
            return without({p}, "the sample does not determine parameter " + names[p] +
                                    " (its interval spans more than a factor of 100,000)");
        }
        fit.StandardError.push_back(fit.Model.Theta[p] * se);
        fit.ThetaInterval.push_back({std::exp(x[p] - 1.96 * se), std::exp(x[p] + 1.96 * se)});
    }
    std::vector<std::size_t> all(k);
    std::iota(all.begin(), all.end(), std::size_t(0));
    deltaIntervals(fit, x, all, fit.Covariance);
    fit.Converged = true;
    return fit;
}

BootstrapResult BootstrapMortality(const MortalityFit& fit, int replicates, std::uint64_t seed,
                                   const CurveSampler& sampler,
                                   const std::function<void(int)>& progress)
{
    BootstrapResult result;
    result.Replicates = replicates;
    const std::size_t k = fit.Model.Theta.size();
    FitSettings settings;
    settings.Starts = {logOf(fit.Model.Theta)};
    settings.NewtonFromStart = true;
    settings.Growth = fit.Model.Growth;
    settings.Information = false;

    // A replicate's curves take as much memory as the sample's: each thread
    // refills one set instead of taking new memory for every replicate.
    WorkerPool pool(BatchThreads());
    std::mutex free;
    std::vector<std::unique_ptr<LikelihoodCurves>> curves;
    std::vector<LikelihoodCurves*> unused;
    for (unsigned t = 0; t < pool.Threads(); ++t) {
        curves.push_back(std::make_unique<LikelihoodCurves>());
        unused.push_back(curves.back().get());
    }
    std::vector<MortalityFit> fits(std::size_t(std::max(replicates, 0)));
    const auto replicate = [&](std::size_t r) {
        LikelihoodCurves* mine = nullptr;
        {
            const std::lock_guard lock(free);
            mine = unused.back();
            unused.pop_back();
        }
        mine->Clear();
        sampler(fit.Model, seed + std::uint64_t(r), *mine);
        fits[r] = FitMortality(*mine, fit.Model.Kind, settings);
        const std::lock_guard lock(free);
        unused.push_back(mine);
    };
    // In rounds, so that progress is told from this thread while they run.
    const int round = int(pool.Threads()) * 4;
    for (int first = 0; first < replicates; first += round) {
        const int count = std::min(round, replicates - first);
        pool.Run(std::size_t(count), [&](std::size_t i) { replicate(std::size_t(first) + i); });
        if (progress)
            for (int r = first; r < first + count; ++r)
                progress(r + 1);
    }

    std::vector<std::vector<double>> theta(k);
    std::vector<double> meanAge, lifeExpectancy;
    for (const MortalityFit& f : fits) {
        // A replicate whose maximum lies at a bound of a parameter (a Makeham
        // term running to 0) is an estimate all the same.
        if (!f.Settled)
            continue;
        ++result.Converged;
        result.Theta.push_back(f.Model.Theta);
        for (std::size_t p = 0; p < k; ++p)
            theta[p].push_back(f.Model.Theta[p]);
        meanAge.push_back(f.MeanAge);
        lifeExpectancy.push_back(f.LifeExpectancy);
    }
    for (std::size_t p = 0; p < k; ++p)
        result.ThetaInterval.push_back({percentile(theta[p], 0.025), percentile(theta[p], 0.975)});
    result.MeanAgeInterval = {percentile(meanAge, 0.025), percentile(meanAge, 0.975)};
    result.LifeExpectancyInterval = {percentile(lifeExpectancy, 0.025),
                                     percentile(lifeExpectancy, 0.975)};
    return result;
}

std::vector<double> PosteriorMasses(const double* curve, const std::vector<double>& masses)
{
    std::vector<double> post(DemographyGridPoints);
    long double total = 0;
    for (int j = 0; j < DemographyGridPoints; ++j) {
        post[j] = curve[j] * masses[j];
        total += post[j];
    }
    for (double& v : post)
        v = total > 0 ? static_cast<double>(v / total) : 0.0;
    return post;
}

Interval HighestDensityInterval(const std::vector<double>& masses, double level)
{
    std::vector<int> order(DemographyGridPoints);
    std::iota(order.begin(), order.end(), 0);
    // Highest density first; a tie goes to the younger cell, so the result is
    // fixed.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return masses[a] / cellWidth(a) > masses[b] / cellWidth(b);
    });
    long double covered = 0;
    int lo = DemographyGridPoints, hi = -1;
    for (int j : order) {
        covered += masses[j];
        lo = std::min(lo, j);
        hi = std::max(hi, j);
        if (covered >= level)
            break;
    }
    return {std::max(15.0, DemographyGridAge(lo) - 0.125),
            std::min(110.0, DemographyGridAge(hi) + 0.125)};
}

Posterior SkeletonPosterior(const double* curve, const std::vector<double>& masses)
{
    const std::vector<double> post = PosteriorMasses(curve, masses);
    Posterior p;
    int mode = 0;
    long double mean = 0;
    for (int j = 0; j < DemographyGridPoints; ++j) {
        if (post[j] / cellWidth(j) > post[mode] / cellWidth(mode))
            mode = j;
        mean += post[j] * DemographyGridAge(j);
    }
    p.Mode = DemographyGridAge(mode);
    p.Mean = static_cast<double>(mean);
    p.Hdi = HighestDensityInterval(post);
    return p;
}

double Percentile(std::vector<double> values, double q)
{
    return percentile(std::move(values), q);
}

std::vector<Interval> DensityBand(const std::vector<MortalityModel>& models)
{
    std::vector<Interval> band(DemographyGridPoints);
    std::vector<double> values(models.size());
    for (int j = 0; j < DemographyGridPoints; ++j) {
        for (std::size_t m = 0; m < models.size(); ++m)
            values[m] = models[m].Density(DemographyGridAge(j));
        band[j] = {percentile(values, 0.025), percentile(values, 0.975)};
    }
    return band;
}

std::vector<MortalityModel> DrawFromInformation(const MortalityFit& fit, int count,
                                                std::uint64_t seed)
{
    const std::size_t k = fit.Model.Theta.size();
    // Cholesky factor of the covariance.
    std::vector<double> l(k * k, 0.0);
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            double s = fit.Covariance[i * k + j];
            for (std::size_t q = 0; q < j; ++q)
                s -= l[i * k + q] * l[j * k + q];
            l[i * k + j] =
                i == j ? std::sqrt(std::max(s, 0.0)) : (l[j * k + j] > 0 ? s / l[j * k + j] : 0.0);
        }
    const std::vector<double> centre = logOf(fit.Model.Theta);
    Prng rng(seed);
    std::vector<MortalityModel> out;
    std::vector<double> z(k);
    for (int d = 0; d < count; ++d) {
        for (double& v : z)
            v = normal(rng);
        std::vector<double> phi = centre;
        for (std::size_t i = 0; i < k; ++i)
            for (std::size_t j = 0; j <= i; ++j)
                phi[i] += l[i * k + j] * z[j];
        out.push_back({fit.Model.Kind, expOf(phi), fit.Model.Growth});
    }
    return out;
}

double NegativeLogLikelihoodAt(const LikelihoodCurves& curves, MortalityKind kind, double growth,
                               const std::vector<double>& logTheta)
{
    return NegativeLogLikelihood{curves, kind, growth}(logTheta);
}

bool AtSearchBound(double logTheta)
{
    return logTheta < LogLow + 2 || logTheta > LogHigh - 1;
}

LocalMinimum MinimiseNear(const std::function<double(const std::vector<double>&)>& f,
                          const std::vector<double>& start, int maxEvaluations)
{
    Minimum m;
    m.X = start;
    m.F = f(start);
    m.Evaluations = 1;
    Minimum best = newtonPolish(f, m, maxEvaluations);
    if (!best.Converged) {
        const int used = best.Evaluations;
        best = minimise(f, best.X, 0.05, maxEvaluations - used, {});
    }
    return {best.X, best.F, best.Converged};
}

} // namespace vetra

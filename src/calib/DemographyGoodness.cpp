/*
 * Estimates the distribution of ages at death straight from the skeletons' likelihood curves, and
 * tests how well a fitted mortality model agrees with the same curves. Both share one EM step: the
 * estimate frees the mass of every grid cell and smooths after each step, while the test frees
 * only the shares of a few age classes. The yearly density is read from the estimate and the
 * warning from a test result. Nothing is kept between calls.
 */
#include "DemographyGoodness.h"

#include "ChiSq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vetra
{

namespace
{

constexpr double CellYears = 0.25;

// sum_j L_ij p_j for row i.
double rowSum(const LikelihoodCurves& curves, int i, const std::vector<double>& p)
{
    // A row stores values only for cells lo to hi - 1, so cell j sits at row[j - lo]: in a span
    // from 100, cell 102 is row[2].
    const double* row = curves.SpanValues(i);
    const auto [lo, hi] = curves.Span(i);
    double s = 0;
    for (int j = lo; j < hi; ++j)
        s += row[j - lo] * p[std::size_t(j)];
    return s;
}

// One EM step: each skeleton's posterior over the cells under p, averaged.
// Returns the log-likelihood at p.
double emStep(const LikelihoodCurves& curves, const std::vector<double>& p,
              std::vector<double>& next)
{
    std::fill(next.begin(), next.end(), 0.0);
    long double logLik = 0;
    for (int i = 0; i < curves.Count(); ++i) {
        // s is a divisor and goes into a logarithm, so p must leave some mass where each curve is
        // above 0. Each skeleton then adds 1 in total to next.
        const double s = rowSum(curves, i, p);
        logLik += std::log(s);
        const double* row = curves.SpanValues(i);
        const auto [lo, hi] = curves.Span(i);
        for (int j = lo; j < hi; ++j)
            next[std::size_t(j)] += row[j - lo] * p[std::size_t(j)] / s;
    }
    for (double& v : next)
        v /= curves.Count();
    return static_cast<double>(logLik);
}

} // namespace

NonParametricEstimate NonParametricMasses(const LikelihoodCurves& curves, double smoothingYears,
                                          int maxIterations)
{
    NonParametricEstimate e;
    if (curves.Count() == 0)
        return e;
    const int n = DemographyGridPoints;
    // The kernel over cells, cut at 4 standard deviations.
    const double sd = smoothingYears / CellYears;
    // The default 2.5 years is 10 cells, so reach is 40 and the kernel has 81 weights.
    const int reach = std::max(1, static_cast<int>(std::ceil(4 * sd)));
    std::vector<double> kernel(std::size_t(2 * reach + 1));
    for (int d = -reach; d <= reach; ++d)
        kernel[std::size_t(d + reach)] = std::exp(-0.5 * (d / sd) * (d / sd));
    // The end cells are half as wide; the smoothing acts on densities.
    const auto width = [n](int j) { return (j == 0 || j == n - 1) ? 0.5 : 1.0; };
    const auto cells = static_cast<std::size_t>(n);
    std::vector<double> p(cells), next(cells), smooth(cells);
    // Uniform in density: with 381 cells the widths add up to 380, so inner cells start at 1/380
    // and the two ends at half that.
    for (int j = 0; j < n; ++j)
        p[std::size_t(j)] = width(j) / (n - 1);
    for (e.Iterations = 1; e.Iterations <= maxIterations; ++e.Iterations) {
        emStep(curves, p, next);
        // Smoothed with the kernel's weights inside the grid made to sum to 1,
        // so no mass leaves at the ends.
        for (int j = 0; j < n; ++j) {
            double weights = 0, s = 0;
            for (int d = -reach; d <= reach; ++d) {
                const int k = j + d;
                if (k < 0 || k >= n)
                    continue;
                weights += kernel[std::size_t(d + reach)];
                s += kernel[std::size_t(d + reach)] * next[std::size_t(k)] / width(k);
            }
            // Back from density to mass. At j = 0 only d from 0 up lies on the grid; dividing by
            // those weights keeps a flat density flat up to the edge.
            smooth[std::size_t(j)] = s / weights * width(j);
        }
        long double total = 0;
        for (double v : smooth)
            total += v;
        double change = 0;
        for (int j = 0; j < n; ++j) {
            const double v = static_cast<double>(smooth[std::size_t(j)] / total);
            change = std::max(change, std::fabs(v - p[std::size_t(j)]));
            p[std::size_t(j)] = v;
        }
        if (change < 1e-9) {
            e.Converged = true;
            break;
        }
    }
    // Running out of steps leaves the counter one past the limit, 3001 by default.
    e.Iterations = std::min(e.Iterations, maxIterations);
    e.Masses = p;
    // emStep's own value belongs to the masses before its step, so the likelihood is taken again
    // at the final p.
    e.LogLikelihood = MarginalLogLikelihood(curves, p);
    return e;
}

std::vector<double> NonParametricYearDensity(const NonParametricEstimate& estimate)
{
    std::vector<double> density;
    if (estimate.Masses.empty())
        return density;
    for (int age = 15; age <= 110; ++age) {
        // Four cells a year: 15 is cell 0, 16 is cell 4, 110 is cell 380.
        const int j = (age - 15) * 4;
        const double width = (j == 0 || j == DemographyGridPoints - 1) ? 0.125 : 0.25;
        density.push_back(estimate.Masses[std::size_t(j)] / width);
    }
    return density;
}

std::optional<GoodnessOfFit> TestGoodnessOfFit(const LikelihoodCurves& curves,
                                               const MortalityFit& fit)
{
    if (!fit.Converged || curves.Count() == 0)
        return std::nullopt;
    const int k = static_cast<int>(fit.Model.Theta.size());
    // For k = 2 this gives 4 classes at 20 skeletons, 6 at 65 and 8 from 80 on. The std::max keeps
    // the upper bound from falling below the lower, which std::clamp requires.
    const int classes = std::clamp(curves.Count() / 10, k + 2, std::max(8, k + 2));
    const std::vector<double> masses = fit.Model.GridMasses();
    // Cells to classes of about equal share under the model.
    std::vector<int> classOf(DemographyGridPoints);
    GoodnessOfFit g;
    g.Edges.push_back(15.0);
    g.ModelShares.assign(std::size_t(classes), 0.0);
    double below = 0;
    int c = 0;
    for (int j = 0; j < DemographyGridPoints; ++j) {
        classOf[std::size_t(j)] = c;
        g.ModelShares[std::size_t(c)] += masses[std::size_t(j)];
        below += masses[std::size_t(j)];
        // Closes the class after the cell that reaches its target: with 4 classes the first ends
        // once below is 0.25 or more. One cell closes at most one class and the last cell closes
        // none, so no class is without cells.
        if (c + 1 < classes && below >= double(c + 1) / classes && j + 1 < DemographyGridPoints) {
            ++c;
            g.Edges.push_back(DemographyGridAge(j) + CellYears / 2);
        }
    }
    g.Edges.push_back(110.0);
    const int used = c + 1; // a model with all its deaths in a few cells fills fewer
    g.ModelShares.resize(std::size_t(used));
    g.DegreesOfFreedom = used - 1 - k;
    if (g.DegreesOfFreedom < 1)
        return std::nullopt;

    // EM over the class shares, the model's shape kept within each class.
    std::vector<double> within(DemographyGridPoints);
    for (int j = 0; j < DemographyGridPoints; ++j) {
        const double share = g.ModelShares[std::size_t(classOf[std::size_t(j)])];
        within[std::size_t(j)] = share > 0 ? masses[std::size_t(j)] / share : 0.0;
    }
    std::vector<double> shares = g.ModelShares, p(DemographyGridPoints), next(DemographyGridPoints);
    const auto spread = [&] {
        for (int j = 0; j < DemographyGridPoints; ++j)
            p[std::size_t(j)] =
                shares[std::size_t(classOf[std::size_t(j)])] * within[std::size_t(j)];
    };
    for (int iteration = 0; iteration < 2000; ++iteration) {
        // The plain EM step may reshape a class inside, but only the class sums are carried over,
        // and the next spread puts the model's shape back.
        spread();
        emStep(curves, p, next);
        std::vector<double> updated(std::size_t(used), 0.0);
        for (int j = 0; j < DemographyGridPoints; ++j)
            updated[std::size_t(classOf[std::size_t(j)])] += next[std::size_t(j)];
        double change = 0;
        for (int q = 0; q < used; ++q)
            change = std::max(change, std::fabs(updated[std::size_t(q)] - shares[std::size_t(q)]));
        shares = updated;
        if (change < 1e-10)
            break;
    }
    // p still reflects the shares from before the last update.
    spread();
    g.EstimatedShares = shares;
    const double free = MarginalLogLikelihood(curves, p);
    const double model = MarginalLogLikelihood(curves, masses);
    // EM climbs from the model's shares, so a difference below rounding is 0.
    g.Statistic = std::max(0.0, 2 * (free - model));
    if (g.Statistic < 1e-6)
        g.Statistic = 0.0;
    g.P = g.Statistic > 0 ? ChiSquareP(g.DegreesOfFreedom, g.Statistic) : 1.0;
    return g;
}

std::optional<std::string> GoodnessOfFitWarning(const GoodnessOfFit& test, MortalityKind kind)
{
    // Written as a negation so that a P that is not a number gives no warning.
    if (!(test.P < 0.05))
        return std::nullopt;
    char p[32], text[400];
    if (test.P < 1e-4)
        std::snprintf(p, sizeof p, "p < 0.0001");
    else
        std::snprintf(p, sizeof p, "p = %.4f", test.P);
    std::snprintf(text, sizeof text,
                  "%s and the cemetery's own distribution of ages at death differ more than "
                  "chance allows (likelihood ratio %.2f on %d degrees of freedom over %zu age "
                  "classes, %s): its mean age, life table and posteriors may be off; "
                  "compare the non-parametric estimate in the plot, or try another model",
                  MortalityName(kind).c_str(), test.Statistic, test.DegreesOfFreedom,
                  test.ModelShares.size(), p);
    return std::string(text);
}

} // namespace vetra

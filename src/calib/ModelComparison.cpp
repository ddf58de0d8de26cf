#include "ModelComparison.h"

#include "ChiSq.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vetra
{

namespace
{

// Twice the log-likelihoods' precision: a statistic below it is 0, the
// larger model's maximum at the smaller one.
constexpr double StatisticPrecision = 1e-6;

// The next larger model of a kind, the smaller one with extra parameters.
bool nestedByOneStep(MortalityKind smaller, MortalityKind larger)
{
    return (smaller == MortalityKind::Gompertz && larger == MortalityKind::GompertzMakeham) ||
           (smaller == MortalityKind::GompertzMakeham && larger == MortalityKind::Siler);
}

std::string reference(MortalityKind larger)
{
    return larger == MortalityKind::GompertzMakeham
               ? "50:50 mixture of chi-square 0 and chi-square 1, c on its boundary 0"
               : "50:50 mixture of chi-square 1 and chi-square 2, a1 on its boundary 0 and b1 "
                 "then without meaning, so approximate";
}

} // namespace

double NestedLikelihoodRatioP(MortalityKind smaller, MortalityKind larger, double statistic)
{
    if (!nestedByOneStep(smaller, larger))
        throw std::invalid_argument(MortalityName(smaller) + " is not " + MortalityName(larger) +
                                    " with parameters at 0");
    const double t = std::max(statistic, 0.0);
    if (larger == MortalityKind::GompertzMakeham)
        return t > 0 ? 0.5 * ChiSquareP(1, t) : 1.0;
    return t > 0 ? 0.5 * ChiSquareP(1, t) + 0.5 * ChiSquareP(2, t) : 1.0;
}

ModelComparison CompareModels(const std::vector<MortalityFit>& fits, int skeletons)
{
    ModelComparison c;
    double lowest = INFINITY;
    for (const MortalityFit& f : fits)
        if (f.Converged)
            lowest = std::min(lowest, f.Aic);
    double total = 0.0;
    for (const MortalityFit& f : fits) {
        if (!f.Converged)
            continue;
        const double k = double(f.Model.Theta.size());
        ModelScore s;
        s.Kind = f.Model.Kind;
        s.Aic = f.Aic;
        s.Bic = -2.0 * f.LogLikelihood + k * std::log(double(skeletons));
        s.AkaikeWeight = std::exp(-(f.Aic - lowest) / 2);
        total += s.AkaikeWeight;
        c.Scores.push_back(s);
    }
    for (ModelScore& s : c.Scores)
        s.AkaikeWeight /= total;
    // A fit whose search settled on the boundary is the maximum all the same:
    // the case the mixture is for.
    for (const MortalityFit& small : fits)
        for (const MortalityFit& large : fits)
            if (small.Settled && large.Settled &&
                nestedByOneStep(small.Model.Kind, large.Model.Kind)) {
                LikelihoodRatioTest t;
                t.Smaller = small.Model.Kind;
                t.Larger = large.Model.Kind;
                // The larger model holds the smaller one: a search that ended
                // below it found less than its maximum, which is at least 0.
                t.Statistic = 2.0 * (large.LogLikelihood - small.LogLikelihood);
                if (t.Statistic < StatisticPrecision)
                    t.Statistic = 0.0;
                t.P = NestedLikelihoodRatioP(t.Smaller, t.Larger, t.Statistic);
                t.Reference = reference(t.Larger);
                c.Tests.push_back(t);
            }
    return c;
}

} // namespace vetra

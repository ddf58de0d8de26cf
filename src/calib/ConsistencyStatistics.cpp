/*
 * Scores how well one individual's observed phases agree with each other under a parameter model.
 * The constructor tables, per trait and column, the probability of having reached each phase at
 * each grid age. From these pattern() builds a log-likelihood curve with its maximum shifted to
 * about 0 and caches it; Evaluate() adds such curves within a complex, then across complexes, and
 * reads each chi-square from how far the joint peak falls below 0. Evaluate() is const but fills
 * the cache and a scratch buffer, so one object serves one thread at a time.
 */
#include "ConsistencyStatistics.h"

#include "TransitionsAnalyse.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vetra
{

namespace
{

constexpr int FittedColumns = 4;

int firstMaximum(const double* v)
{
    // The strict comparison keeps the lowest grid age on a tie, so a flat curve gives index 0 and
    // counts as at the bound.
    int best = 0;
    for (int i = 1; i < CurvePointCount; ++i)
        if (v[i] > v[best])
            best = i;
    return best;
}

bool atBound(int i)
{
    return i == 0 || i == CurvePointCount - 1;
}

// The top of the parabola through a log-likelihood's grid maximum at best and
// its neighbours (the grid value itself when the three do not bend down).
double refinedMaximum(const double* log, int best)
{
    // best must have a neighbour on both sides: callers test atBound first, or these reads would
    // leave the array.
    const double y0 = log[best - 1], y1 = log[best], y2 = log[best + 1];
    const double curvature = y0 - 2 * y1 + y2;
    if (!(curvature < 0))
        return y1;
    // t is the vertex's offset from best in grid steps. With y0 = -1, y1 = 0, y2 = -0.5 the
    // curvature is -1.5, t = -0.5 / -3 = 0.167 and the top is 0.021.
    const double t = std::clamp((y0 - y2) / (2 * curvature), -1.0, 1.0);
    return std::max(y1, y1 - (y0 - y2) * t / 4);
}

} // namespace

ConsistencyStatistics::ConsistencyStatistics(const ParameterModel& model) : model_(model)
{
    tables_.resize(model.Complexes.size());
    for (size_t c = 0; c < model.Complexes.size(); ++c) {
        const auto& traits = model.Complexes[c].Traits;
        tables_[c].resize(traits.size());
        for (size_t t = 0; t < traits.size(); ++t) {
            const TraitParameters& tp = traits[t];
            const int columns =
                std::min<int>(FittedColumns, tp.Params.empty() ? 0 : int(tp.Params[0].size()));
            tables_[c][t].resize(columns);
            for (int j = 0; j < columns; ++j) {
                TTAComponent comp;
                comp.NumStagesOfComponent = tp.NumStages;
                for (int k = 0; k < tp.NumStages; ++k) {
                    comp.ParA[k] = tp.Params[k][j].a;
                    comp.ParB[k] = tp.Params[k][j].b;
                }
                auto& table = tables_[c][t][j];
                table.assign(static_cast<size_t>(tp.NumStages + 2) * CurvePointCount, 0.0);
                for (int n = 1; n <= tp.NumStages + 2; ++n)
                    for (int i = 0; i < CurvePointCount; ++i)
                        table[(n - 1) * CurvePointCount + i] =
                            PhaseProbability(comp, n, GridAge(i));
            }
        }
    }
}

const ConsistencyStatistics::Pattern&
ConsistencyStatistics::pattern(int c, const ObservedComponent& oc, int column) const
{
    // Each field has its own digits in the key: patterns stay apart as long as phases are below
    // 16, columns below 64 and traits below 1024.
    const std::uint64_t key =
        ((((((std::uint64_t(c) * 1024 + oc.Trait) * 64 + column) * 16 + oc.EnteredRight) * 16 +
           oc.NotOutOfRight) *
              16 +
          oc.EnteredLeft) *
             16 +
         oc.NotOutOfLeft);
    const auto found = patterns_.find(key);
    if (found != patterns_.end())
        return found->second;

    const auto& table = tables_[c][oc.Trait][column];
    const int s = model_.Complexes[c].Traits[oc.Trait].NumStages;
    // The chance that one side lies in its phase range: entered 2 and notOutOf 3 give P(reached 2)
    // - P(reached 4). A side with entered 0 adds the neutral factor 1; phase 1 counts as reached
    // at every age, and no phase follows s + 1.
    auto factor = [&](int entered, int notOutOf, int i) {
        if (entered == 0)
            return 1.0;
        const double hi = notOutOf + 1 > s + 1 ? 0.0 : table[notOutOf * CurvePointCount + i];
        const double lo = entered <= 1 ? 1.0 : table[(entered - 1) * CurvePointCount + i];
        return lo - hi;
    };
    Pattern p;
    p.LogLik.resize(CurvePointCount);
    for (int i = 0; i < CurvePointCount; ++i) {
        const double v = factor(oc.EnteredRight, oc.NotOutOfRight, i) *
                         factor(oc.EnteredLeft, oc.NotOutOfLeft, i);
        // The floor keeps the logarithm finite at ages where the pattern has no probability left.
        p.LogLik[i] = std::log(v <= 0.0 ? 1e-40 : v);
    }
    const int best = firstMaximum(p.LogLik.data());
    const double top = atBound(best) ? p.LogLik[best] : refinedMaximum(p.LogLik.data(), best);
    for (double& v : p.LogLik)
        v -= top;
    return patterns_.emplace(key, std::move(p)).first->second;
}

ConsistencyResult ConsistencyStatistics::Evaluate(const ObservedIndividual& person) const
{
    ConsistencyResult r;
    const size_t nc = model_.Complexes.size();
    r.ComplexChi2.assign(nc, 0.0);
    r.ComplexDF.assign(nc, 0);
    r.ComplexMade.assign(nc, false);
    if (person.Components.empty())
        return r;

    // person.Components runs complex by complex, in the model's order; each
    // complex's curve, relative to its maximum, is kept for the combined test.
    curves_.resize(nc * CurvePointCount);
    int scored = 0;
    double combinedLog[CurvePointCount] = {};
    for (std::size_t first = 0, end = 0; first < person.Components.size(); first = end) {
        const int c = person.Components[first].Complex;
        double* log = curves_.data() + static_cast<std::size_t>(scored) * CurvePointCount;
        std::fill(log, log + CurvePointCount, 0.0);
        for (end = first; end < person.Components.size() && person.Components[end].Complex == c;
             ++end) {
            const double* lik = pattern(c, person.Components[end], person.Column).LogLik.data();
            for (int i = 0; i < CurvePointCount; ++i)
                log[i] += lik[i];
        }
        ++scored;
        const int best = firstMaximum(log);
        const double top = atBound(best) ? log[best] : refinedMaximum(log, best);
        const int df = static_cast<int>(end - first) - 1;
        r.ComplexDF[c] = df;
        if (!atBound(best) && df > 0) {
            r.ComplexMade[c] = true;
            // Each added curve peaks at about 0 on its own, so the depth of the joint peak
            // measures the disagreement: a top of -1.5 gives a chi-square of 3.
            r.ComplexChi2[c] = std::max(0.0, -2 * top);
        }
        // A Resvar of 2 halves the complex's curve and so its pull on the combined peak.
        const double w = 1.0 / model_.Complexes[c].Resvar;
        for (int i = 0; i < CurvePointCount; ++i)
            combinedLog[i] += (log[i] - top) * w;
    }
    // A complex with a single component has no test of its own but still counts here.
    r.CombinedDF = scored - 1;
    if (r.CombinedDF <= 0)
        return r;
    // The test between complexes, with the complexes' Resvar in force now.
    const int best = firstMaximum(combinedLog);
    if (atBound(best))
        return r;
    r.CombinedMade = true;
    r.CombinedChi2 = std::max(0.0, -2 * refinedMaximum(combinedLog, best));
    return r;
}

} // namespace vetra

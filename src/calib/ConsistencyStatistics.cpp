#include "ConsistencyStatistics.h"

#include <algorithm>
#include <cmath>

namespace vetra {

namespace
{

constexpr int FittedColumns = 4;

// Refines a grid maximum at best by the vertex of the parabola through its
// neighbours; returns the age of the vertex (the grid age when flat).
double parabolaVertex(const double* y, int best)
{
    const double y0 = y[best - 1], y1 = y[best], y2 = y[best + 1];
    const double curvature = y0 - 2 * y1 + y2;
    double offset = 0;
    if (curvature < 0)
        offset = std::clamp(AgeStep * (y0 - y2) / (2 * curvature), -AgeStep, AgeStep);
    return GridAge(best) + offset;
}

int firstMaximum(const std::vector<double>& v)
{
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

const ConsistencyStatistics::Pattern& ConsistencyStatistics::pattern(int c,
                                                                     const ObservedComponent& oc,
                                                                     int column,
                                                                     TTAComponent& comp) const
{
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
    const int s = comp.NumStagesOfComponent;
    auto factor = [&](int entered, int notOutOf, int i) {
        if (entered == 0)
            return 1.0;
        const double hi = notOutOf + 1 > s + 1 ? 0.0 : table[notOutOf * CurvePointCount + i];
        const double lo = entered <= 1 ? 1.0 : table[(entered - 1) * CurvePointCount + i];
        return lo - hi;
    };
    std::vector<double> lik(CurvePointCount);
    for (int i = 0; i < CurvePointCount; ++i) {
        const double v = factor(comp.EnteredRight, comp.NotOutOfRight, i) *
                         factor(comp.EnteredLeft, comp.NotOutOfLeft, i);
        lik[i] = v == 0.0 ? 1e-40 : v;
    }
    const int best = firstMaximum(lik);
    Pattern p;
    p.Nc = lik[best];
    if (!atBound(best))
        p.Nc = std::max(p.Nc, ComponentLikelihood(comp, parabolaVertex(lik.data(), best)));
    const double logNc = std::log(p.Nc);
    p.LogLik.resize(CurvePointCount);
    for (int i = 0; i < CurvePointCount; ++i)
        p.LogLik[i] = std::log(lik[i]) - logNc;
    return patterns_.emplace(key, std::move(p)).first->second;
}

ConsistencyResult ConsistencyStatistics::Evaluate(const ObservedIndividual& person) const
{
    ConsistencyResult r;
    const size_t nc = model_.Complexes.size();
    r.ComplexChi2.assign(nc, 0.0);
    r.ComplexDF.assign(nc, 0);
    r.ComplexMade.assign(nc, false);
    TAnalyseDataSetPtr ds = BuildDataSet(model_, person);
    if (!ds)
        return r;

    std::vector<double> logComplex(CurvePointCount), logCombined(CurvePointCount, 0.0),
        values(CurvePointCount);
    size_t next = 0; // person.Components runs in the order of ds's components
    for (TTAComplex& complex : ds->Complexes) {
        const int c = person.Components[next].Complex;
        std::fill(logComplex.begin(), logComplex.end(), 0.0);
        for (TTAComponent& comp : complex.Components) {
            const ObservedComponent& oc = person.Components[next++];
            const Pattern& p = pattern(c, oc, person.Column, comp);
            comp.ComponentNormalizingConst = p.Nc;
            for (int i = 0; i < CurvePointCount; ++i)
                logComplex[i] += p.LogLik[i];
        }
        // Complex maximum and its test.
        for (int i = 0; i < CurvePointCount; ++i)
            values[i] = std::exp(logComplex[i]);
        const int best = firstMaximum(values);
        double ml = values[best];
        const int df = static_cast<int>(complex.Components.size()) - 1;
        r.ComplexDF[c] = df;
        if (!atBound(best)) {
            ml = std::max(ml, ComplexLikelihood(complex, parabolaVertex(values.data(), best)));
            if (df > 0) {
                r.ComplexMade[c] = true;
                r.ComplexChi2[c] = std::max(0.0, -2 * std::log(ml));
            }
        }
        complex.ML = ml;
        const double resvar = complex.Resvar;
        for (int i = 0; i < CurvePointCount; ++i)
            logCombined[i] += (logComplex[i] - std::log(ml)) / resvar;
    }
    // Combined maximum and the test between complexes.
    r.CombinedDF = static_cast<int>(ds->Complexes.size()) - 1;
    for (int i = 0; i < CurvePointCount; ++i)
        values[i] = std::exp(logCombined[i]);
    const int best = firstMaximum(values);
    if (!atBound(best) && r.CombinedDF > 0) {
        const double ml =
            std::max(values[best], CombinedLikelihood(*ds, parabolaVertex(values.data(), best)));
        r.CombinedMade = true;
        r.CombinedChi2 = std::max(0.0, -2 * std::log(ml));
    }
    return r;
}

} // namespace vetra

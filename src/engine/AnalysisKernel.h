#pragma once
// The pieces of the exact analysis that the fast path for stored results
// shares with it: the search constants, the grid, the component estimates
// (exact, cached per thread) and the model's weight on the grid. Internal to
// the engine; callers use TransitionsAnalyse.h and FastAnalyse.h.

#include "AnalyseDataSet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vetra::kernel
{

// Half the 95 % point of chi-square with one degree of freedom.
constexpr long double CutOff = 1.9208L;
constexpr long double Tolerance = 1e-6L;
// A negative consistency statistic this small is rounding noise of the
// maximum search (a maximum a hair above 1), not an inconsistency.
constexpr double ConsistencyNoise = 1e-4;
// Bisections halve their bracket; far fewer steps always meet the tolerance.
// The cap only guards against a pathological function that never settles.
constexpr int MaxBisectionSteps = 400;

using GridValues = std::array<double, CurvePointCount>;

// Index of the grid point at age x, or -1 when x is not a grid age. The
// subtraction and division are exact for ages inside the grid; inline and
// without floor, since the searches ask it at every age.
inline int GridIndex(double x)
{
    if (!(x >= MinAge && x <= MaxAge))
        return -1;
    const double t = (x - MinAge) / AgeStep;
    const int i = static_cast<int>(t);
    return i == t ? i : -1;
}

// Transitions whose link the observed phases of c need.
int NeededTransitions(const TTAComponent& c);

// What a component's likelihood under the logit link is a function of: its
// observed phases, its stages and the parameters of the links those phases need.
struct ComponentKey {
    int Stages, EnteredRight, NotOutOfRight, EnteredLeft, NotOutOfLeft;
    std::uint64_t A[MaxTransitions], B[MaxTransitions];
    bool operator==(const ComponentKey&) const = default;
};
ComponentKey KeyOf(const TTAComponent& c);
struct ComponentKeyHash {
    std::size_t operator()(const ComponentKey& k) const;
};

// The component's likelihood at the grid ages (raw), its maximum-likelihood
// age, normalising constant and (with curve) normalised curve, exactly as
// Analyse has them.
// key: KeyOf(c), when the caller has it already.
void EstimateComponent(TTAComponent& c, GridValues& raw, TLinkFunction link, bool curve = true,
                       const ComponentKey* key = nullptr);

// A component's likelihood at the grid ages under the logit link, and each
// value divided by its maximum (the normalising constant) in long double: the
// factor the component contributes to its complex's likelihood.
struct ComponentGrid {
    GridValues Raw;
    std::array<long double, CurvePointCount> Quotient;
    // Quotient as the sum of two doubles, exactly (Split false where it is not).
    GridValues QuotientHigh, QuotientLow;
    bool Split = false;
};
// Sets QuotientHigh, QuotientLow and Split from Quotient.
void SplitQuotients(ComponentGrid& grid);

// EstimateComponent under the logit link without the curve: the component's
// maximum-likelihood age and normalising constant set, its grid values from
// the per-thread cache. Valid until ReserveComponentEstimates makes room:
// reserve a record's components before taking any.
const ComponentGrid& EstimateOnGrid(TTAComponent& c, const ComponentKey& key);
void ReserveComponentEstimates(std::size_t count);

// The logit link a + b x at the grid ages, kept per thread. Valid until
// ReserveLogitGrids makes room: reserve a record's links before taking any.
const GridValues& LogitOnGrid(double a, double b);
void ReserveLogitGrids(std::size_t count);

// The complex's likelihood at the grid ages from its components' raw values.
void ComplexRawOnGrid(const TTAComplex& complex, const std::vector<GridValues>& componentRaw,
                      GridValues& raw);
// The same from the components' quotients, with the same bits.
void ComplexRawOnGrid(const std::vector<const ComponentGrid*>& components, GridValues& raw);
// The product of the quotients in long double, rounded to double, at grid point i.
double ComplexRawAt(const std::vector<const ComponentGrid*>& components, std::size_t i);

// The model's weight at the grid ages; other is the storage for a weight that
// is not kept.
const GridValues& WeightOnGrid(const TAnalysisModel& model, GridValues& other);

// Whether every observed side is a range of its component's phases.
bool PhaseRangesValid(const std::vector<TTAComplex>& complexes);

} // namespace vetra::kernel

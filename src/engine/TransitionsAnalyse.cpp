#include "TransitionsAnalyse.h"

#include "AgeSearch.h"
#include "AnalysisKernel.h"
#include "ChiSq.h"
#include "EngineText.h"
#include "ExtendedMath.h"
#include "RecordSetUp.h"
#include "ReportFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <memory>
#include <unordered_map>

namespace vetra
{

namespace
{

using namespace kernel;

// Probability of reaching each phase, as the running product of the link
// over the transitions in increasing order; PhaseProbability is the same
// product, so both give the same bits.
double SideFactor(int entered, int notOutOf, int stages, const long double* reached)
{
    if (entered == 0)
        return 1.0;
    auto phase = [&](int n) -> double {
        if (n > stages + 1)
            return 0.0;
        if (n <= 1)
            return 1.0;
        return static_cast<double>(reached[n - 1]);
    };
    return static_cast<double>(static_cast<long double>(phase(entered)) - phase(notOutOf + 1));
}

// The logit link, inlined where the engine evaluates it in bulk; the same
// operations as LogitLink, so the same bits.
inline double Logit(double a, double b, double x)
{
    // The double a + b * x only picks the table entry of the exponential.
    const long double e =
        ExpNear(static_cast<long double>(a) + static_cast<long double>(b) * x, a + b * x);
    return static_cast<double>(e / (e + 1.0L));
}

} // namespace

namespace kernel
{

// Transitions whose link the observed phases need: P(Entered) takes links
// 1 .. Entered - 1 and P(NotOutOf + 1) links 1 .. NotOutOf.
int NeededTransitions(const TTAComponent& c)
{
    int needed = 0;
    if (c.EnteredRight != 0)
        needed = std::max({needed, c.EnteredRight - 1, c.NotOutOfRight});
    if (c.EnteredLeft != 0)
        needed = std::max({needed, c.EnteredLeft - 1, c.NotOutOfLeft});
    return std::min({needed, c.NumStagesOfComponent, MaxTransitions});
}

} // namespace kernel

namespace
{

// The component likelihood from its links at one age; link(k) is transition k + 1.
template <class Link> double LikelihoodFromLinks(const TTAComponent& c, int needed, Link&& link)
{
    long double reached[MaxTransitions + 1];
    reached[0] = 1.0L;
    for (int k = 1; k <= needed; ++k)
        reached[k] = reached[k - 1] * static_cast<long double>(link(k - 1));
    // A record never holds more than MaxTransitions (the reader refuses more).
    const int stages = std::min(c.NumStagesOfComponent, MaxTransitions);
    const double right = SideFactor(c.EnteredRight, c.NotOutOfRight, stages, reached);
    const double left = SideFactor(c.EnteredLeft, c.NotOutOfLeft, stages, reached);
    const double result = static_cast<double>(static_cast<long double>(right) * left);
    return result == 0.0 ? 1e-40 : result;
}

double LinkAt(const TTAComponent& c, int k, double x, TLinkFunction link)
{
    const std::size_t i = static_cast<std::size_t>(k);
    if (link == &LogitLink)
        return Logit(c.ParA[i], c.ParB[i], x);
    return link(c.ParA[i], c.ParB[i], c.ParC[i], c.ParD[i], c.ParE[i], x);
}

double ComponentLikelihoodAt(const TTAComponent& c, double x, TLinkFunction link)
{
    const int needed = NeededTransitions(c);
    // The links are independent of each other: evaluate them all first so
    // that their evaluations overlap, then take the running product.
    double values[MaxTransitions];
    for (int k = 0; k < needed; ++k)
        values[k] = LinkAt(c, k, x, link);
    return LikelihoodFromLinks(c, needed, [&](int k) { return values[k]; });
}

std::uint64_t BitsOf(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Logit link values along the grid for one parameter pair, kept per thread:
// a batch of analyses meets the same few hundred transitions again and again,
// and the values are a function of the parameter bits alone.
class LinkGridCache
{
public:
    // The grid values of Logit(a, b, .). Valid until Reserve makes room.
    const GridValues& Values(double a, double b)
    {
        const Key key{BitsOf(a), BitsOf(b)};
        auto it = Entries.find(key);
        if (it != Entries.end())
            return *it->second;
        auto values = std::make_unique<GridValues>();
        for (int i = 0; i < CurvePointCount; ++i)
            (*values)[static_cast<std::size_t>(i)] = Logit(a, b, GridAge(i));
        return *Entries.emplace(key, std::move(values)).first->second;
    }
    // Makes room for count new entries without invalidating them while in use.
    void Reserve(std::size_t count)
    {
        if (Entries.size() + count > Capacity)
            Entries.clear();
    }
    void Clear() { Entries.clear(); }

private:
    static constexpr std::size_t Capacity = 4096;
    struct Key {
        std::uint64_t A, B;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const
        {
            return static_cast<std::size_t>((k.A * 0x9e3779b97f4a7c15ULL) ^
                                            (k.B + 0x632be59bd9b4e019ULL + (k.A >> 29)));
        }
    };
    std::unordered_map<Key, std::unique_ptr<GridValues>, KeyHash> Entries;
};

thread_local LinkGridCache LinkGrids;

} // namespace

namespace kernel
{

const GridValues& LogitOnGrid(double a, double b)
{
    return LinkGrids.Values(a, b);
}

void ReserveLogitGrids(std::size_t count)
{
    LinkGrids.Reserve(count);
}

} // namespace kernel

namespace
{

// ComponentLikelihoodAt at every grid age. Each link is evaluated along the
// whole grid in one loop of independent evaluations, which the processor
// overlaps; the values are the same.
void ComponentLikelihoodOnGrid(const TTAComponent& c, GridValues& raw, TLinkFunction link)
{
    const int needed = NeededTransitions(c);
    const double* rows[MaxTransitions];
    std::vector<GridValues> links; // for a link other than the logit
    if (link == &LogitLink) {
        LinkGrids.Reserve(static_cast<std::size_t>(needed));
        for (int k = 0; k < needed; ++k) {
            const std::size_t t = static_cast<std::size_t>(k);
            rows[k] = LinkGrids.Values(c.ParA[t], c.ParB[t]).data();
        }
    } else {
        links.resize(static_cast<std::size_t>(needed));
        for (int k = 0; k < needed; ++k) {
            GridValues& row = links[static_cast<std::size_t>(k)];
            for (int i = 0; i < CurvePointCount; ++i)
                row[static_cast<std::size_t>(i)] = LinkAt(c, k, GridAge(i), link);
            rows[k] = row.data();
        }
    }
    for (int i = 0; i < CurvePointCount; ++i)
        raw[static_cast<std::size_t>(i)] =
            LikelihoodFromLinks(c, needed, [&](int k) { return rows[k][i]; });
}

// Values of one function at ages off the grid, remembered within one
// estimate: the searches for the maximum and for the limits come back to some
// ages (the maximum itself, the first bisection points). The same function
// of the same age gives the same bits, so a remembered value is exact.
class AgeMemo
{
public:
    template <class F> double operator()(double x, F&& f)
    {
        const std::uint64_t bits = BitsOf(x);
        Slot& slot = Slots[static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ULL) >> 58)];
        if (slot.Used && slot.Bits == bits)
            return slot.Value;
        const double value = f(x);
        slot = {bits, value, true};
        return value;
    }

private:
    struct Slot {
        std::uint64_t Bits;
        double Value;
        bool Used;
    };
    std::array<Slot, 64> Slots{};
};

} // namespace

namespace kernel
{

// The model's weight at the grid ages. The Gompertz-Makeham values depend on
// the hazard parameters alone and a batch switches between two models, so the
// last few are kept per thread, keyed by those parameters.
const GridValues& WeightOnGrid(const TAnalysisModel& model, GridValues& other)
{
    struct Entry {
        THazardParams Params;
        GridValues Values;
    };
    static thread_local std::vector<std::unique_ptr<Entry>> entries;
    auto fill = [&](GridValues& values) {
        for (std::size_t i = 0; i < CurvePointCount; ++i)
            values[i] = model.Weight(model.Hazard, GridAge(static_cast<int>(i)));
    };
    if (model.Weight != &HazardDensityGM) {
        fill(other);
        return other;
    }
    for (const auto& e : entries)
        if (std::memcmp(e->Params.data(), model.Hazard.data(), sizeof model.Hazard) == 0)
            return e->Values;
    if (entries.size() >= 4)
        entries.erase(entries.begin());
    auto e = std::make_unique<Entry>();
    e->Params = model.Hazard;
    fill(e->Values);
    entries.push_back(std::move(e));
    return entries.back()->Values;
}

} // namespace kernel

namespace
{

using SearchResult = Peak<double>;
constexpr ExactArithmetic Exact{};

// The maximum search of f (grid[i] = f(GridAge(i)), already computed). Writes
// the grid ages into ageCurve and the grid values into likCurve.
template <class F>
SearchResult CurveMaximum(F&& f, const GridValues& grid, TTACurve& ageCurve, TTACurve& likCurve,
                          bool checkBracket = false)
{
    for (std::size_t i = 0; i < CurvePointCount; ++i) {
        ageCurve[i].Age = GridAge(static_cast<int>(i));
        likCurve[i].Lik = grid[i];
    }
    return MaximumSearch(Exact, grid, f, checkBracket);
}

// The ages where a maximum search went whose estimate r was refined.
template <class F> std::vector<double> SearchedAges(F&& f, const GridValues& grid, SearchResult r)
{
    std::vector<double> ages;
    Refine(Exact, grid, f, r.Best, &ages);
    return ages;
}

// A maximum search stops at a local maximum: on a flat or two-humped curve
// another search (of the complex, or the combined one) can meet the same
// function higher elsewhere. Raises peak to the largest value of f at those
// ages and of f refined like any maximum around grid point bracket. Only a
// value above the peak counts, so a peak that was right stays as it is.
template <class F>
bool RaisePeak(F&& f, const GridValues& grid, const std::vector<double>& ages, int bracket,
               SearchResult& peak)
{
    // A maximum that is no likelihood (a phase range upside down) is a fault
    // for the consistency check to report, not a peak to raise.
    if (!(peak.Max > 0.0))
        return false;
    auto at = [&](double x) {
        const int i = GridIndex(x);
        return i >= 0 ? grid[static_cast<std::size_t>(i)] : f(x);
    };
    bool higher = false;
    for (double x : ages) {
        const double v = at(x);
        if (v > peak.Max && std::isfinite(v)) {
            peak = {x, v, true, bracket};
            higher = true;
        }
    }
    if (!higher)
        return false;
    const SearchResult refined = Refine(Exact, grid, f, bracket);
    if (refined.Max > peak.Max && std::isfinite(refined.Max))
        peak = refined;
    return true;
}

// Whether -2 ln(ml) is negative beyond rounding noise: a maximum search
// stopped below the true maximum of a part of the product.
bool BeyondNoise(double ml)
{
    return static_cast<double>(-2.0L * LnL(ml)) < -ConsistencyNoise;
}

// -2 ln(ML), with the noise of a maximum a hair above 1 taken as 0.
double ConsistencyStatistic(double ml, const std::string& messagePrefix,
                            const std::string& messageSuffix, AssertionLocation at)
{
    double statistic = static_cast<double>(-2.0L * LnL(ml));
    if (statistic < 0.0) {
        if (statistic < -ConsistencyNoise)
            throw EAssertionFailed(messagePrefix + FormatGeneral(statistic) + messageSuffix, at);
        statistic = 0.0;
    }
    return statistic + 0.0; // no negative zero
}

// The limit function of a complex: its relative log-likelihood against the cut-off.
template <class L> auto ComplexLimitFunction(L& likelihood, const TTAComplex& complex)
{
    return [&likelihood, &complex](double x) -> long double {
        return -LnL(static_cast<long double>(likelihood(x)) / complex.ML) /
                   static_cast<long double>(complex.Resvar) -
               CutOff;
    };
}

// The limit function of the combined (unit weight) or corrected curve, whose
// maximum is m.
template <class L, class W> auto CombinedLimitFunction(L& likelihood, W& weight, double r, double m)
{
    return [&likelihood, &weight, r, m](double x) -> long double {
        return -LnL(static_cast<long double>(likelihood(x)) * weight(x) / m) /
                   static_cast<long double>(r) -
               CutOff;
    };
}

// Grid values kept while one complex is estimated, reused by the combined
// estimate. Each is exactly what the direct evaluation gives at that age.
struct ComplexWork {
    std::vector<GridValues> ComponentRaw;              // ComponentLikelihood at the grid ages
    GridValues Raw{};                                  // ComplexLikelihood at the grid ages
    std::array<long double, CurvePointCount> Factor{}; // (Raw / ML) ^ (1 / Resvar)
    AgeMemo Memo;                                      // ComplexLikelihood off the grid
    // Where the combined search met this complex above its maximum: the
    // grid point of that search's bracket and the ages it went to.
    std::vector<std::pair<int, std::vector<double>>> Elsewhere;
    bool RaisePeaks = false;         // the record's phase ranges are valid
    TLinkFunction Link = &LogitLink; // the data set's
};

// Estimates of single components under the logit link, kept per thread. An
// estimate is a function of the observed phases, the number of stages and the
// parameters of the transitions those phases need, and a batch of skeletons
// repeats the same few combinations of these many times.
class ComponentEstimateCache
{
public:
    struct Estimate : ComponentGrid {
        GridValues Curve; // the normalised curve
        double MLA, Max;
    };

    const Estimate* Find(const ComponentKey& key) const
    {
        auto it = Entries.find(key);
        return it == Entries.end() ? nullptr : it->second.get();
    }
    const Estimate* Store(const ComponentKey& key, std::unique_ptr<Estimate> estimate)
    {
        MakeRoom(1);
        auto [it, added] = Entries.emplace(key, std::move(estimate));
        if (added)
            Order.push_back(key);
        return it->second.get();
    }
    // Makes room for count new entries, so that none is dropped while in use.
    void Reserve(std::size_t count) { MakeRoom(count); }

private:
    // A batch of random records needs about 1,200 estimates of some 18 kB
    // each. When full, the older half goes: emptying it all made the records
    // after it compute theirs again.
    static constexpr std::size_t Capacity = 2048;
    void MakeRoom(std::size_t count)
    {
        if (Entries.size() + count <= Capacity)
            return;
        const std::size_t keep = count >= Capacity ? 0 : std::min(Capacity / 2, Capacity - count);
        while (Entries.size() > keep) {
            Entries.erase(Order.front());
            Order.pop_front();
        }
    }
    std::unordered_map<ComponentKey, std::unique_ptr<Estimate>, ComponentKeyHash> Entries;
    std::deque<ComponentKey> Order; // the keys of Entries, oldest first
};

thread_local ComponentEstimateCache ComponentEstimates;

// The estimate of a component under the logit link, made when the cache
// lacks it; its maximum-likelihood age and normalising constant set in c.
const ComponentEstimateCache::Estimate& CachedEstimate(TTAComponent& c, const ComponentKey& key)
{
    const ComponentEstimateCache::Estimate* e = ComponentEstimates.Find(key);
    if (e == nullptr) {
        auto made = std::make_unique<ComponentEstimateCache::Estimate>();
        ComponentLikelihoodOnGrid(c, made->Raw, &LogitLink);
        const SearchResult r = MaximumSearch(
            Exact, made->Raw, [&](double x) { return ComponentLikelihoodAt(c, x, &LogitLink); });
        made->MLA = r.Age;
        made->Max = r.Max;
        for (std::size_t i = 0; i < CurvePointCount; ++i) {
            const long double quotient = static_cast<long double>(made->Raw[i]) / r.Max;
            made->Quotient[i] = quotient;
            made->Curve[i] = static_cast<double>(quotient);
        }
        SplitQuotients(*made);
        e = ComponentEstimates.Store(key, std::move(made));
    }
    c.MLA = e->MLA;
    c.ComponentNormalizingConst = e->Max;
    return *e;
}

} // namespace

namespace kernel
{

ComponentKey KeyOf(const TTAComponent& c)
{
    ComponentKey key{c.NumStagesOfComponent,
                     c.EnteredRight,
                     c.NotOutOfRight,
                     c.EnteredLeft,
                     c.NotOutOfLeft,
                     {},
                     {}};
    const int needed = NeededTransitions(c);
    for (int k = 0; k < needed; ++k) {
        key.A[k] = BitsOf(c.ParA[static_cast<std::size_t>(k)]);
        key.B[k] = BitsOf(c.ParB[static_cast<std::size_t>(k)]);
    }
    return key;
}

std::size_t ComponentKeyHash::operator()(const ComponentKey& k) const
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    auto mix = [&](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ULL; };
    mix(static_cast<std::uint64_t>(k.Stages) << 32 ^
        static_cast<std::uint64_t>(k.EnteredRight) << 24 ^
        static_cast<std::uint64_t>(k.NotOutOfRight) << 16 ^
        static_cast<std::uint64_t>(k.EnteredLeft) << 8 ^
        static_cast<std::uint64_t>(k.NotOutOfLeft));
    for (int i = 0; i < MaxTransitions; ++i) {
        mix(k.A[i]);
        mix(k.B[i]);
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
}

void EstimateComponent(TTAComponent& c, GridValues& raw, TLinkFunction link, bool curve,
                       const ComponentKey* known)
{
    if (link == &LogitLink) {
        const ComponentEstimateCache::Estimate& e =
            CachedEstimate(c, known != nullptr ? *known : KeyOf(c));
        raw = e.Raw;
        if (curve)
            for (std::size_t i = 0; i < CurvePointCount; ++i)
                c.Curve[i] = {GridAge(static_cast<int>(i)), e.Curve[i]};
        return;
    }
    ComponentLikelihoodOnGrid(c, raw, link);
    const SearchResult r = CurveMaximum([&](double x) { return ComponentLikelihoodAt(c, x, link); },
                                        raw, c.Curve, c.Curve);
    c.MLA = r.Age;
    c.ComponentNormalizingConst = r.Max;
    for (TTACurvePoint& p : c.Curve)
        p.Lik = static_cast<double>(static_cast<long double>(p.Lik) / r.Max);
}

const ComponentGrid& EstimateOnGrid(TTAComponent& c, const ComponentKey& key)
{
    return CachedEstimate(c, key);
}

void ReserveComponentEstimates(std::size_t count)
{
    ComponentEstimates.Reserve(count);
}

} // namespace kernel

namespace
{

// A complex raised or re-estimated tries this many times before a statistic
// still negative is taken for a fault.
constexpr int MaxPeakRounds = 4;

void ComplexOnGrid(const TTAComplex& complex, ComplexWork& work)
{
    ComplexRawOnGrid(complex, work.ComponentRaw, work.Raw);
    work.Memo = AgeMemo{};
}

} // namespace

namespace kernel
{

// Whether every observed side of every component of the record is a range of
// that component's phases (low at most upper), so that each likelihood is a
// probability and no complex or combined maximum can truly exceed 1. Raising
// maxima is for such records only; in any other the check reports the fault,
// as it always did.
bool PhaseRangesValid(const std::vector<TTAComplex>& complexes)
{
    for (const TTAComplex& complex : complexes)
        for (const TTAComponent& c : complex.Components) {
            const int phases = std::min(c.NumStagesOfComponent, MaxTransitions) + 1;
            auto side = [&](int entered, int notOutOf) {
                return entered == 0 || (entered >= 1 && entered <= notOutOf && entered <= phases);
            };
            if (!side(c.EnteredRight, c.NotOutOfRight) || !side(c.EnteredLeft, c.NotOutOfLeft))
                return false;
        }
    return true;
}

} // namespace kernel

namespace
{

// Raises the maxima of the components that the complex's search met higher
// than their own, at the ages of that search. Returns whether one was raised.
bool RaiseComponentPeaks(TTAComplex& complex, ComplexWork& work, const std::vector<double>& ages,
                         int bracket)
{
    bool raised = false;
    for (std::size_t k = 0; k < complex.Components.size(); ++k) {
        TTAComponent& c = complex.Components[k];
        const GridValues& raw = work.ComponentRaw[k];
        SearchResult peak{c.MLA, c.ComponentNormalizingConst, true, bracket};
        // The raised estimate belongs to this record alone: the per-thread
        // estimate cache keeps the search's own, so results never depend on
        // which records a batch analysed before.
        if (!RaisePeak([&](double x) { return ComponentLikelihoodAt(c, x, work.Link); }, raw, ages,
                       bracket, peak))
            continue;
        c.MLA = peak.Age;
        c.ComponentNormalizingConst = peak.Max;
        for (std::size_t i = 0; i < CurvePointCount; ++i)
            c.Curve[i].Lik = static_cast<double>(static_cast<long double>(raw[i]) / peak.Max);
        raised = true;
    }
    return raised;
}

// The complex's maximum: its own search, raised where the combined search met
// it higher; when that maximum exceeds 1 beyond noise, a component's maximum
// was too low and is raised first.
SearchResult ComplexMaximum(TTAComplex& complex, ComplexWork& work)
{
    auto direct = [&](double x) {
        return work.Memo(x, [&](double y) { return ComplexLikelihood(complex, y, work.Link); });
    };
    for (int round = 0;; ++round) {
        SearchResult r = CurveMaximum(direct, work.Raw, complex.Curve, complex.Curve, true);
        for (const auto& [bracket, ages] : work.Elsewhere)
            RaisePeak(direct, work.Raw, ages, bracket, r);
        if (!(work.RaisePeaks && r.Refined && complex.DF > 0 && BeyondNoise(r.Max)) ||
            round == MaxPeakRounds)
            return r;
        std::vector<double> ages = SearchedAges(direct, work.Raw, r);
        ages.push_back(r.Age);
        if (!RaiseComponentPeaks(complex, work, ages, r.Best))
            return r;
        ComplexOnGrid(complex, work);
    }
}

// Consistency, transformed curve and limits from the complex's maximum r.
void FinishComplex(TTAComplex& complex, ComplexWork& work, const SearchResult& r)
{
    complex.MLA = r.Age;
    complex.ML = r.Max;

    if (r.Refined && complex.DF > 0) {
        complex.Consistency = ComplexConsistency(complex);
        complex.PConsistency = ChiSquareP(complex.DF, complex.Consistency);
    } else {
        complex.Consistency = 0.0;
        complex.PConsistency = -1.0;
    }

    // The curve holds the grid values (work.Raw) until it is transformed here.
    const long double exponent = 1.0L / static_cast<long double>(complex.Resvar);
    for (std::size_t i = 0; i < CurvePointCount; ++i) {
        work.Factor[i] = PowerL(static_cast<long double>(work.Raw[i]) / complex.ML, exponent);
        complex.Curve[i].Lik = static_cast<double>(work.Factor[i]);
    }

    auto cached = [&](double x) {
        const int i = GridIndex(x);
        return i >= 0 ? work.Raw[static_cast<std::size_t>(i)] : work.Memo(x, [&](double y) {
            return ComplexLikelihood(complex, y, work.Link);
        });
    };
    // 0.0: the relative likelihood does not cross the cut-off (an open limit).
    auto g = ComplexLimitFunction(cached, complex);
    const Limits limits = LimitsAround(Exact, g, complex.MLA, 0.0, 0.0);
    complex.CILow = limits.Low;
    complex.CIHigh = limits.High;
    complex.SE = 1.0;
}

void EstimateComplex(TTAComplex& complex, ComplexWork& work)
{
    const std::size_t count = complex.Components.size();
    work.ComponentRaw.resize(count);
    work.Elsewhere.clear();
    for (std::size_t k = 0; k < count; ++k)
        EstimateComponent(complex.Components[k], work.ComponentRaw[k], work.Link);
    complex.DF = std::max(0, static_cast<int>(count) - 1);
    ComplexOnGrid(complex, work);
    FinishComplex(complex, work, ComplexMaximum(complex, work));
}

// When the combined search met a complex above its maximum (at the ages the
// search went to around grid point bracket), estimates the complex again from
// its true maximum. Returns whether it did.
bool RaiseComplexPeak(TTAComplex& complex, ComplexWork& work, const std::vector<double>& ages,
                      int bracket)
{
    auto cached = [&](double x) {
        const int i = GridIndex(x);
        return i >= 0 ? work.Raw[static_cast<std::size_t>(i)] : work.Memo(x, [&](double y) {
            return ComplexLikelihood(complex, y, work.Link);
        });
    };
    if (!(complex.ML > 0.0))
        return false;
    bool higher = false;
    for (double x : ages)
        higher = higher || cached(x) > complex.ML;
    if (!higher)
        return false;
    work.Elsewhere.emplace_back(bracket, ages);
    FinishComplex(complex, work, ComplexMaximum(complex, work));
    return true;
}

} // namespace

namespace kernel
{

void ComplexRawOnGrid(const TTAComplex& complex, const std::vector<GridValues>& componentRaw,
                      GridValues& raw)
{
    const std::size_t count = complex.Components.size();
    for (std::size_t i = 0; i < CurvePointCount; ++i) {
        long double product = 1.0L;
        for (std::size_t k = 0; k < count; ++k)
            product *= static_cast<long double>(componentRaw[k][i]) /
                       complex.Components[k].ComponentNormalizingConst;
        raw[i] = static_cast<double>(product);
    }
}

void SplitQuotients(ComponentGrid& grid)
{
    grid.Split = true;
    for (std::size_t i = 0; i < CurvePointCount; ++i) {
        const long double quotient = grid.Quotient[i];
        const double high = static_cast<double>(quotient);
        const double low = static_cast<double>(quotient - high);
        grid.QuotientHigh[i] = high;
        grid.QuotientLow[i] = low;
        grid.Split = grid.Split && static_cast<long double>(high) + low == quotient;
    }
}

double ComplexRawAt(const std::vector<const ComponentGrid*>& components, std::size_t i)
{
    long double product = 1.0L;
    for (const ComponentGrid* c : components)
        product *= c->Quotient[i];
    return static_cast<double>(product);
}

} // namespace kernel

namespace
{

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VETRA_SPLIT_PRODUCT 1
// Width lanes of four ages from i of SplitProductOnGrid: each step of a
// product waits on the one before, so independent lanes fill the wait.
template <std::size_t Width>
__attribute__((target("avx2,fma"), always_inline)) inline void
SplitProductLanes(const std::vector<const ComponentGrid*>& components, std::size_t i, __m256d bound,
                  __m256d floor, __m256d ceiling, GridValues& raw,
                  std::array<bool, CurvePointCount>& ok)
{
    __m256d h[Width], l[Width], lo[Width], hi[Width];
    for (std::size_t w = 0; w < Width; ++w) {
        h[w] = _mm256_loadu_pd(components[0]->QuotientHigh.data() + i + 4 * w);
        l[w] = _mm256_loadu_pd(components[0]->QuotientLow.data() + i + 4 * w);
        lo[w] = hi[w] = h[w];
    }
    for (std::size_t k = 1; k < components.size(); ++k)
        for (std::size_t w = 0; w < Width; ++w) {
            const __m256d qh = _mm256_loadu_pd(components[k]->QuotientHigh.data() + i + 4 * w);
            const __m256d ql = _mm256_loadu_pd(components[k]->QuotientLow.data() + i + 4 * w);
            const __m256d p = _mm256_mul_pd(h[w], qh);
            __m256d e = _mm256_fmsub_pd(h[w], qh, p); // exact: p + e is the product
            e = _mm256_add_pd(e, _mm256_fmadd_pd(h[w], ql, _mm256_mul_pd(l[w], qh)));
            h[w] = _mm256_add_pd(p, e);
            l[w] = _mm256_sub_pd(e, _mm256_sub_pd(h[w], p));
            lo[w] = _mm256_min_pd(lo[w], h[w]);
            hi[w] = _mm256_max_pd(hi[w], h[w]);
        }
    for (std::size_t w = 0; w < Width; ++w) {
        const __m256d margin = _mm256_mul_pd(h[w], bound);
        const __m256d up = _mm256_add_pd(h[w], _mm256_add_pd(l[w], margin));
        const __m256d down = _mm256_add_pd(h[w], _mm256_sub_pd(l[w], margin));
        const __m256d same =
            _mm256_and_pd(_mm256_cmp_pd(up, down, _CMP_EQ_OQ),
                          _mm256_and_pd(_mm256_cmp_pd(lo[w], floor, _CMP_GE_OQ),
                                        _mm256_cmp_pd(hi[w], ceiling, _CMP_LE_OQ)));
        _mm256_storeu_pd(raw.data() + i + 4 * w, up);
        const int mask = _mm256_movemask_pd(same);
        for (std::size_t j = 0; j < 4; ++j)
            ok[i + 4 * w + j] = (mask >> j & 1) != 0;
    }
}

// The product of the components' quotients at every grid age in double-double
// arithmetic (relative error below 2^-100 a step), far more precise than the
// long double product, which rounds to 64 bits at every step. Where the
// double-double value is further from a rounding boundary of double than the
// long double product can be from it, both round to the same double; where
// not (a few points in a hundred), or where a value leaves the range in which
// the bound holds, ok[i] is false. Four ages at a time with fused
// multiply-adds, which make the product's error exact.
__attribute__((target("avx2,fma"))) void
SplitProductOnGrid(const std::vector<const ComponentGrid*>& components, GridValues& raw,
                   std::array<bool, CurvePointCount>& ok)
{
    constexpr std::size_t Whole = CurvePointCount / 4 * 4;
    // n - 1 roundings to 64 bits, each within 2^-64, twice over for the
    // double-double's own error and the rounding of the test itself. Below
    // 2^-960 the low part of a product can lose bits.
    const __m256d bound = _mm256_set1_pd(static_cast<double>(components.size()) * 0x1p-63);
    const __m256d floor = _mm256_set1_pd(0x1p-960);
    const __m256d ceiling = _mm256_set1_pd(0x1p960);
    std::size_t i = 0;
    for (; i + 8 <= Whole; i += 8)
        SplitProductLanes<2>(components, i, bound, floor, ceiling, raw, ok);
    for (; i < Whole; i += 4)
        SplitProductLanes<1>(components, i, bound, floor, ceiling, raw, ok);
    for (; i < CurvePointCount; ++i)
        ok[i] = false;
}
#endif

} // namespace

namespace kernel
{

void ComplexRawOnGrid(const std::vector<const ComponentGrid*>& components, GridValues& raw)
{
#ifdef VETRA_SPLIT_PRODUCT
    static const bool fused = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    bool split = fused && !components.empty();
    for (const ComponentGrid* c : components)
        split = split && c->Split;
    if (split) {
        std::array<bool, CurvePointCount> ok;
        SplitProductOnGrid(components, raw, ok);
        for (std::size_t i = 0; i < CurvePointCount; ++i)
            if (!ok[i])
                raw[i] = ComplexRawAt(components, i);
        return;
    }
#endif
    for (std::size_t i = 0; i < CurvePointCount; ++i)
        raw[i] = ComplexRawAt(components, i);
}

} // namespace kernel

// ---- Set-up and life cycle --------------------------------------------------

TAnalyseDataSetPtr NewAnalyseDataSet(const RecordScores& Record, const ParameterSet& Parameters,
                                     const std::string& Sex, const std::string& Race,
                                     const std::string& LinkFunctionName,
                                     const std::string& HazardFunctionName)
{
    const TAnalysisModel model = AnalysisModelFor(LinkFunctionName, HazardFunctionName);
    return LoadParameterSet(Record, Parameters, ParameterColumnFor(Sex, Race), model);
}

TAnalyseDataSetPtr NewAnalyseDataSet(const RecordScores& Record,
                                     const std::string& ParameterFileName, const std::string& Sex,
                                     const std::string& Race, const std::string& LinkFunctionName,
                                     const std::string& HazardFunctionName)
{
    const TAnalysisModel model = AnalysisModelFor(LinkFunctionName, HazardFunctionName);
    return LoadParameterSet(Record, ReadParameterSet(ParameterFileName),
                            ParameterColumnFor(Sex, Race), model);
}

TAnalysisModel AnalysisModelFor(const std::string& LinkFunctionName,
                                const std::string& HazardFunctionName)
{
    if (LowerCase(LinkFunctionName) != "logit")
        throw EAssertionFailed("illegal linkfunction parameter: LF" + LinkFunctionName,
                               AssertionAt::LinkFunctionName);
    TAnalysisModel model;
    model.Link = &LogitLink;
    model.Weight = &HazardDensityGM;
    const std::string hazard = LowerCase(HazardFunctionName);
    if (hazard == "archeological")
        model.Hazard = ArcheologicalHazardParams;
    else if (hazard == "forensic")
        model.Hazard = ForensicHazardParams;
    else
        throw EAssertionFailed("illegal hazardfunction parameter: HF = " + HazardFunctionName,
                               AssertionAt::HazardFunctionName);
    return model;
}

TAnalysisModel AnalysisModelFor(const std::string& HazardFunctionName)
{
    return AnalysisModelFor("logit", HazardFunctionName);
}

// ---- Likelihood model -------------------------------------------------------

double LogitLink(double a, double b, double, double, double, double x)
{
    return Logit(a, b, x);
}

double PhaseProbability(const TTAComponent& Component, int n, double x, TLinkFunction Link)
{
    if (n > std::min(Component.NumStagesOfComponent, MaxTransitions) + 1)
        return 0.0;
    long double p = 1.0L;
    for (int k = 1; k <= n - 1; ++k)
        p *= static_cast<long double>(Link(Component.ParA[static_cast<std::size_t>(k - 1)],
                                           Component.ParB[static_cast<std::size_t>(k - 1)],
                                           Component.ParC[static_cast<std::size_t>(k - 1)],
                                           Component.ParD[static_cast<std::size_t>(k - 1)],
                                           Component.ParE[static_cast<std::size_t>(k - 1)], x));
    return static_cast<double>(p);
}

double ComponentLikelihood(const TTAComponent& Component, double x, TLinkFunction Link)
{
    return ComponentLikelihoodAt(Component, x, Link);
}

double ComplexLikelihood(const TTAComplex& Complex, double x, TLinkFunction Link)
{
    long double product = 1.0L;
    for (const TTAComponent& c : Complex.Components)
        product *= static_cast<long double>(ComponentLikelihoodAt(c, x, Link)) /
                   c.ComponentNormalizingConst;
    return static_cast<double>(product);
}

double CombinedLikelihood(const TTransitionsAnalyseDataSet& DataSet, double x)
{
    long double product = 1.0L;
    for (const TTAComplex& c : DataSet.Complexes)
        product *=
            PowerL(static_cast<long double>(ComplexLikelihood(c, x, DataSet.Model.Link)) / c.ML,
                   1.0L / static_cast<long double>(c.Resvar));
    return static_cast<double>(product);
}

double HazardDensityGM(const THazardParams& Hazard, double x)
{
    const long double A = Hazard[2];
    const long double B = Hazard[3];
    const long double C = Hazard[4];
    const long double D = Hazard[8];
    const long double X = x;
    const long double grown = ExpL(C * X);
    const long double survival =
        ExpL(-A * (X - MinAge) - (B / C) * (grown - ExpL(static_cast<long double>(MinAge) * C)));
    return static_cast<double>((A + B * grown) * survival / D);
}

double UnitWeight(const THazardParams&, double)
{
    return 1.0;
}

// ---- Estimates --------------------------------------------------------------

double ComplexConsistency(const TTAComplex& Complex)
{
    return ConsistencyStatistic(Complex.ML, "Chi2: Complex.Consist: ", ", " + Complex.ComplexName,
                                AssertionAt::ComplexConsistency);
}

double CombinedConsistency(double ML)
{
    return ConsistencyStatistic(ML, "Analyse,  Chi2: ", "", AssertionAt::CombinedConsistency);
}

void EstimateComponents(std::vector<TTAComponent>& Components, TLinkFunction Link)
{
    GridValues raw;
    for (TTAComponent& c : Components)
        EstimateComponent(c, raw, Link);
}

void EstimateComplexes(std::vector<TTAComplex>& Complexes, TLinkFunction Link)
{
    ComplexWork work;
    work.Link = Link;
    work.RaisePeaks = PhaseRangesValid(Complexes);
    for (TTAComplex& complex : Complexes)
        EstimateComplex(complex, work);
}

double ComplexLimit(const TTAComplex& Complex, double A, double B, TLinkFunction Link)
{
    auto likelihood = [&](double x) { return ComplexLikelihood(Complex, x, Link); };
    auto g = ComplexLimitFunction(likelihood, Complex);
    return LimitSearch(Exact, g, A, B, 0.0);
}

double CombinedLimit(const TTransitionsAnalyseDataSet& DataSet, TWeightFunction Weight, double A,
                     double B, double R, double M, bool Upper)
{
    auto likelihood = [&](double x) { return CombinedLikelihood(DataSet, x); };
    auto weight = [&](double x) { return Weight(DataSet.Model.Hazard, x); };
    auto g = CombinedLimitFunction(likelihood, weight, R, M);
    return LimitSearch(Exact, g, A, B, Upper ? A : B);
}

double CombinedLimit(const TTransitionsAnalyseDataSet& DataSet, TWeightFunction Weight, double A,
                     double B, double R, double M)
{
    return CombinedLimit(DataSet, Weight, A, B, R, M, B != MinAge);
}

TTransitionsAnalyseDataSet* Analyse(TTransitionsAnalyseDataSet* DataSet)
{
    if (DataSet == nullptr)
        return nullptr;
    TTransitionsAnalyseDataSet& ds = *DataSet;

    const bool valid = PhaseRangesValid(ds.Complexes);
    std::vector<ComplexWork> works(ds.Complexes.size());
    for (std::size_t k = 0; k < ds.Complexes.size(); ++k) {
        works[k].RaisePeaks = valid;
        works[k].Link = ds.Model.Link;
        EstimateComplex(ds.Complexes[k], works[k]);
    }
    ds.DF = std::max(0, static_cast<int>(ds.Complexes.size()) - 1);

    GridValues combined;
    AgeMemo combinedMemo;
    auto combine = [&] {
        for (std::size_t i = 0; i < CurvePointCount; ++i) {
            long double product = 1.0L;
            for (const ComplexWork& w : works)
                product *= w.Factor[i];
            combined[i] = static_cast<double>(product);
        }
        combinedMemo = AgeMemo{};
    };
    combine();
    auto combinedAt = [&](double x) {
        const int i = GridIndex(x);
        return i >= 0 ? combined[static_cast<std::size_t>(i)]
                      : combinedMemo(x, [&](double y) { return CombinedLikelihood(ds, y); });
    };

    SearchResult r = CurveMaximum(combinedAt, combined, ds.Curve, ds.Curve);
    // A combined maximum above 1 means the search met a complex above the
    // maximum that complex's own search found: estimate it again from there.
    for (int round = 0;
         valid && round < MaxPeakRounds && r.Refined && ds.DF >= 1 && BeyondNoise(r.Max); ++round) {
        const std::vector<double> ages = SearchedAges(combinedAt, combined, r);
        bool raised = false;
        for (std::size_t k = 0; k < ds.Complexes.size(); ++k)
            raised = RaiseComplexPeak(ds.Complexes[k], works[k], ages, r.Best) || raised;
        if (!raised)
            break;
        combine();
        r = CurveMaximum(combinedAt, combined, ds.Curve, ds.Curve);
    }
    ds.MLA = r.Age;
    ds.ML = r.Max;
    if (r.Refined && ds.DF >= 1) {
        ds.Consistency = CombinedConsistency(ds.ML);
        ds.PConsistency = ChiSquareP(ds.DF, ds.Consistency);
    } else {
        ds.Consistency = 0.0;
        ds.PConsistency = -1.0;
    }

    const long double exponent = 1.0L / static_cast<long double>(ds.Resvar);
    for (TTACurvePoint& p : ds.Curve)
        p.Lik = static_cast<double>(PowerL(p.Lik, exponent));
    ds.ML = static_cast<double>(PowerL(ds.ML, exponent));

    const double R = ds.Resvar;
    auto unit = [](double) { return 1.0; };
    // A limit that does not cross ends at the grid bound of its side.
    auto combinedLimit = CombinedLimitFunction(combinedAt, unit, R, ds.ML);
    const Limits limits = LimitsAround(Exact, combinedLimit, ds.MLA, MinAge, MaxAge);
    ds.CILow = limits.Low;
    ds.CIHigh = limits.High;

    // Hazard-corrected estimate.
    GridValues otherWeight; // a weight other than Gompertz-Makeham, never kept
    const GridValues& weight = WeightOnGrid(ds.Model, otherWeight);
    GridValues corrected;
    for (std::size_t i = 0; i < CurvePointCount; ++i) {
        corrected[i] = static_cast<double>(static_cast<long double>(weight[i]) * combined[i]);
    }
    AgeMemo weightMemo;
    auto weightAt = [&](double x) {
        const int i = GridIndex(x);
        return i >= 0
                   ? weight[static_cast<std::size_t>(i)]
                   : weightMemo(x, [&](double y) { return ds.Model.Weight(ds.Model.Hazard, y); });
    };
    auto correctedAt = [&](double x) {
        return static_cast<double>(static_cast<long double>(weightAt(x)) * combinedAt(x));
    };
    r = CurveMaximum(correctedAt, corrected, ds.Curve, ds.HazardCurve);
    ds.Hazard_MLA = r.Age;
    ds.Hazard_ML = r.Max;
    for (TTACurvePoint& p : ds.HazardCurve)
        p.Lik = static_cast<double>(PowerL(p.Lik, exponent));

    // The corrected limits take the maximum before its power 1 / R.
    auto correctedLimit = CombinedLimitFunction(combinedAt, weightAt, R, ds.Hazard_ML);
    const Limits hazardLimits = LimitsAround(Exact, correctedLimit, ds.Hazard_MLA, MinAge, MaxAge);
    ds.Hazard_CILow = hazardLimits.Low;
    ds.Hazard_CIHigh = hazardLimits.High;
    ds.SE = 1.0;
    ds.Hazard_SE = 1.0;
    ds.Hazard_ML = static_cast<double>(PowerL(ds.Hazard_ML, exponent));
    return DataSet;
}

} // namespace vetra

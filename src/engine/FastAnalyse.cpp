#include "FastAnalyse.h"

#include "AnalysisKernel.h"
#include "ChiSq.h"
#include "FastMath.h"
#include "ResultWriter.h"
#include "TransitionsAnalyse.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vetra {

namespace
{

using namespace kernel;

constexpr double U = 0x1p-53; // unit roundoff of double
// Below this size a value's bound is absolute: a double product can
// underflow where the exact path's long double product does not.
constexpr double Tiny = 1e-290;
// Margin for the rounding of the bound arithmetic itself.
constexpr double Slack = 1.01;

// Thrown inside the fast path when a decision or rounding is not certain.
struct NotCertain {
};

// A fast value and a bound on its relative distance from the exact path's
// value. A bound of 0 marks the exact path's own value.
struct Bounded {
    double V = 0.0;
    double Rel = 0.0;
    double Lo() const { return Rel == 0.0 ? V : V * (1.0 - (Rel * Slack + 4 * U)) - Tiny; }
    double Hi() const { return Rel == 0.0 ? V : V * (1.0 + (Rel * Slack + 4 * U)) + Tiny; }
};



#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define VETRA_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VETRA_VECTOR_CLONES
#endif

// ---- Components and complexes at an age off the grid -----------------------

// The probability of one phase in a component's running product of links:
// reached[Slot] (the product of the first Slot links), or a constant (1 for
// phase 1, 0 beyond the last phase).
struct PhaseSlot {
    int Slot = -1;
    double Constant = 1.0;
};

struct FastComponent {
    const TTAComponent* C = nullptr;
    // P(entered) and P(notOutOf + 1) of the right and the left side; a side
    // not observed is 1.
    PhaseSlot Right[2], Left[2];
    bool RightObserved = false, LeftObserved = false;
};

// Links are laid out transposed, link k of every component side by side
// (index k * Stride + c), so that one step of all the running products is one
// loop over the components. A component that needs fewer links than Depth is
// padded with links of value exactly 1.
struct FastComplex {
    TTAComplex* X = nullptr;
    std::vector<FastComponent> Components;
    int Count = 0;  // components
    int Stride = 0; // Count rounded up to whole vectors (padding components of value 1)
    int Depth = 0;  // the most links a component needs
    std::vector<double> A, B;        // the links' parameters, [k * Stride + c]
    std::vector<double> Reached, Rho; // running products and their relative bounds, [k * Stride + c]
    std::vector<GridValues> ComponentRaw;
    GridValues Raw{};
    GridValues Factor{}, FactorRel{}; // (Raw / ML) ^ (1 / Resvar) on the grid
    Bounded ML;
    double Exponent = 1.0;     // 1 / Resvar
    bool UnitExponent = true;  // Resvar is 1: the power is the base itself
};

// A padding link: exp(700) / (exp(700) + 1) is exactly 1.
constexpr double PaddingA = 700.0;

// The running products of all components' links at age x, in the operations
// of the exact path's LikelihoodFromLinks. Where the processor has them,
// four-wide vectors and fused multiply-adds (the bounds hold for either: a
// fused operation rounds once instead of twice).
VETRA_VECTOR_CLONES
void RunningProducts(FastComplex& fx, double x)
{
    const std::size_t count = static_cast<std::size_t>(fx.Stride);
    double* reached = fx.Reached.data();
    double* rho = fx.Rho.data();
    for (std::size_t c = 0; c < count; ++c) {
        reached[c] = 1.0;
        rho[c] = 0.0;
    }
    for (std::size_t k = 0; k < static_cast<std::size_t>(fx.Depth); ++k) {
        const double* a = fx.A.data() + k * count;
        const double* b = fx.B.data() + k * count;
        const double* r0 = reached + k * count;
        const double* q0 = rho + k * count;
        double* r1 = reached + (k + 1) * count;
        double* q1 = rho + (k + 1) * count;
        // Independent evaluations with no branches: the loop vectorises.
        for (std::size_t c = 0; c < count; ++c) {
            const double bx = b[c] * x;
            const double t = a[c] + bx;
            const double e = ExpFast(t);
            r1[c] = r0[c] * (e / (e + 1.0));
            // The argument's rounding, the exponential's, the quotient's, the
            // exact path's rounding of its link to double, and the product's.
            q1[c] = q0[c] + (std::fabs(bx) + std::fabs(t) + 9.0) * U;
        }
    }
}

// The component's likelihood from the running products, as LikelihoodFromLinks.
Bounded ComponentAt(const FastComplex& fx, std::size_t c)
{
    const FastComponent& fc = fx.Components[c];
    const std::size_t count = static_cast<std::size_t>(fx.Stride);
    // A phase's probability and its absolute bound; the exact path rounds it
    // to double, one unit more.
    auto phase = [&](const PhaseSlot& s, double& err) {
        if (s.Slot < 0) {
            err = 0.0;
            return s.Constant;
        }
        const std::size_t i = static_cast<std::size_t>(s.Slot) * count + c;
        const double v = fx.Reached[i];
        err = v * (fx.Rho[i] + U) + Tiny;
        return v;
    };
    auto side = [&](bool observed, const PhaseSlot* slots, double& err) {
        err = 0.0;
        if (!observed)
            return 1.0;
        double e1, e2;
        const double v = phase(slots[0], e1) - phase(slots[1], e2);
        err = e1 + e2 + 2 * U * std::fabs(v);
        return v;
    };
    double er, el;
    const double right = side(fc.RightObserved, fc.Right, er);
    const double left = side(fc.LeftObserved, fc.Left, el);
    double lik = right * left;
    double err = std::fabs(left) * er + std::fabs(right) * el + er * el + 2 * U * std::fabs(lik);
    // The exact path stores 1e-40 for a likelihood of exactly 0; within the
    // bound of 0 it may have done so.
    if (lik <= err + Tiny)
        err += 1e-40 + Tiny;
    if (lik == 0.0)
        lik = 1e-40;
    return {lik, err / lik};
}

// The complex's likelihood at age x (ComplexLikelihood of the exact path).
Bounded ComplexAt(FastComplex& fx, double x)
{
    RunningProducts(fx, x);
    double v = 1.0;
    double rel = 0.0;
    for (std::size_t c = 0; c < fx.Components.size(); ++c) {
        const Bounded l = ComponentAt(fx, c);
        v *= l.V / fx.Components[c].C->ComponentNormalizingConst;
        rel += l.Rel + 2 * U;
    }
    return {v, rel + U};
}

// The complex's likelihood at age x from the exact path's own function, for
// the few ages where the fast value's bound leaves a decision open.
Bounded ComplexAtExact(const FastComplex& fx, double x)
{
    return {ComplexLikelihood(*fx.X, x, &LogitLink), 0.0};
}

// (num / den) ^ inv as the exact path's PowerL computes it (base when inv is
// 1, otherwise exp(inv * ln base)).
Bounded PowerOfRatio(const Bounded& num, const Bounded& den, double inv, bool unit)
{
    const double ratio = num.V / den.V;
    const double ratioRel = (num.Rel + den.Rel) * Slack + 2 * U;
    if (unit)
        return {ratio, ratioRel};
    if (!(ratio > 0.0))
        return {0.0, 1.0}; // within Tiny of the exact path's 0 or its tiny power
    const double lg = std::log(ratio);
    const double y = inv * lg;
    if (y < -700.0)
        return {0.0, 1.0};
    if (y > 700.0)
        throw NotCertain{};
    const double yErr = inv * (ratioRel + 2 * U * std::fabs(lg)) + 2 * U * std::fabs(y);
    return {ExpFast(y), (yErr * Slack + ExpFastError) * Slack};
}

// ---- Certain decisions -------------------------------------------------------

// Whether a > b for the exact values.
bool Greater(const Bounded& a, const Bounded& b)
{
    if (a.Rel == 0.0 && b.Rel == 0.0)
        return a.V > b.V;
    if (a.Lo() > b.Hi())
        return true;
    if (a.Hi() < b.Lo())
        return false;
    throw NotCertain{};
}

// Whether |a - b| > Tolerance for the exact values.
bool ApartBeyondTolerance(const Bounded& a, const Bounded& b)
{
    if (a.Rel == 0.0 && b.Rel == 0.0)
        return std::fabs(static_cast<long double>(a.V) - b.V) > Tolerance;
    const double dLo = a.Lo() - b.Hi();
    const double dHi = a.Hi() - b.Lo();
    const double minAbs = dLo > 0.0 ? dLo : (dHi < 0.0 ? -dHi : 0.0);
    const double maxAbs = std::max(std::fabs(dLo), std::fabs(dHi));
    constexpr double tol = static_cast<double>(Tolerance);
    if (minAbs > tol * (1 + 1e-12))
        return true;
    if (maxAbs < tol * (1 - 1e-12))
        return false;
    throw NotCertain{};
}

// The sign of g = -ln(ratio) / r - CutOff for the exact ratio within its bound.
int LimitSign(const Bounded& ratio, long double r)
{
    constexpr double cut = static_cast<double>(CutOff);
    const double hi = ratio.Hi();
    const double lo = ratio.Lo();
    if (!(hi > 0.0))
        throw NotCertain{};
    const double gLo = -std::log(hi) / static_cast<double>(r) - cut;
    const double gHi = lo > 0.0 ? -std::log(lo) / static_cast<double>(r) - cut : HUGE_VAL;
    const double margin = 8 * U * (std::fabs(gLo) + cut) + 1e-300;
    if (gLo - margin > 0.0)
        return 1;
    if (gHi + margin < 0.0)
        return -1;
    throw NotCertain{};
}

struct Search {
    double Age;
    Bounded Max;
    bool Refined;
    int Best;
};

// The exact path's Refine, on certain decisions: the same ages, so the same
// estimate bit for bit.
template <class F> Search Refine(F&& f, const double* grid, const double* gridRel, int best)
{
    auto eval = [&](double x) -> Bounded {
        const int i = GridIndex(x);
        if (i >= 0)
            return {grid[i], gridRel != nullptr ? gridRel[i] : 0.0};
        return f(x);
    };
    const double bestAge = GridAge(best);
    double hi = bestAge + AgeStep;
    double lo = bestAge - AgeStep;
    Bounded fHi = eval(hi);
    Bounded fLo = eval(lo);
    for (int step = 0; step < MaxBisectionSteps && ApartBeyondTolerance(fHi, fLo); ++step) {
        const double mid = (hi + lo) / 2;
        if (Greater(fHi, fLo)) {
            lo = mid;
            fLo = eval(mid);
        } else {
            hi = mid;
            fHi = eval(mid);
        }
    }
    const double age = (hi + lo) / 2;
    return {age, eval(age), true, best};
}

// The exact path's MaximumSearch: the first highest grid point, certain when
// the grid values are bounded, then refined. Same(i, j) says when grid points
// i and j have the same exact value (computed from the same inputs): the
// exact path then keeps the first, as the fast path does.
template <class F, class S>
Search MaximumSearch(F&& f, const double* grid, const double* gridRel, S&& same)
{
    int best = 0;
    for (int i = 1; i < CurvePointCount; ++i)
        if (grid[i] > grid[best])
            best = i;
    if (gridRel != nullptr) {
        const double bestLo = Bounded{grid[best], gridRel[best]}.Lo();
        for (int i = 0; i < CurvePointCount; ++i)
            if (i != best && !(Bounded{grid[i], gridRel[i]}.Hi() < bestLo) &&
                !(i > best && same(i, best)))
                throw NotCertain{};
    }
    const double bestAge = GridAge(best);
    const Bounded bestValue{grid[best], gridRel != nullptr ? gridRel[best] : 0.0};
    if (bestAge == MinAge || bestAge == MaxAge)
        return {bestAge, bestValue, false, best};
    return Refine(f, grid, gridRel, best);
}

// The exact path raises a maximum whose statistic is negative beyond noise;
// such a record is the exact path's.
void RequireNoRaise(const Bounded& ml)
{
    const double hi = ml.Hi();
    if (!(hi > 0.0) || -2.0 * std::log(hi) * (1 + 1e-9) - 1e-12 < -ConsistencyNoise)
        throw NotCertain{};
}

// The consistency statistic -2 ln(ML) and its p, certain after rounding.
void CertainConsistency(const Bounded& ml, int df, double& statistic, double& p)
{
    const double lo = ml.Lo();
    const double hi = ml.Hi();
    if (!(lo > 0.0))
        throw NotCertain{};
    const double sMid = -2.0 * std::log(ml.V);
    double sLo = -2.0 * std::log(hi);
    double sHi = -2.0 * std::log(lo);
    sLo -= 8 * U * std::fabs(sLo) + 1e-300;
    sHi += 8 * U * std::fabs(sHi) + 1e-300;
    if (!(sLo > -ConsistencyNoise) || !std::isfinite(sHi))
        throw NotCertain{};
    const double cLo = std::max(0.0, sLo);
    const double cHi = std::max(0.0, sHi);
    if (RoundOneDecimal(cLo) != RoundOneDecimal(cHi))
        throw NotCertain{};
    const double pHi = ChiSquareP(df, cLo) + 1e-12;
    const double pLo = ChiSquareP(df, cHi) - 1e-12;
    if (RoundTwoDecimals(pLo) != RoundTwoDecimals(pHi))
        throw NotCertain{};
    statistic = std::max(0.0, sMid) + 0.0;
    p = ChiSquareP(df, statistic);
}

// The exact path's LimitBisection on certain signs: the same ages, so the same limit.
template <class S> double LimitBisection(S&& sign, double a, double b, int signB)
{
    for (int step = 0;
         step < MaxBisectionSteps && std::fabs(static_cast<long double>(a) - b) > Tolerance;
         ++step) {
        const double m = (a + b) / 2;
        const int signM = sign(m);
        if (signM == signB)
            b = m;
        else
            a = m;
    }
    return (a + b) / 2;
}

// ---- The analysis --------------------------------------------------------------

struct Workspace {
    std::vector<FastComplex> Complexes;
    GridValues Combined{}, CombinedRel{}, Corrected{}, CorrectedRel{}, OtherWeight{};
};

// The slot of phase n of a component with the given stages (as the exact
// path's SideFactor reads it).
PhaseSlot SlotOf(int n, int stages)
{
    if (n > stages + 1)
        return {-1, 0.0};
    if (n <= 1)
        return {-1, 1.0};
    return {n - 1, 0.0};
}

// Returns false for links whose argument can leave the exponential's range
// (or is not a number) at some age of the grid: such a record is the exact path's.
bool SetUpComplex(FastComplex& fx, TTAComplex& complex, TLinkFunction link)
{
    fx.X = &complex;
    fx.Count = static_cast<int>(complex.Components.size());
    fx.Components.assign(complex.Components.size(), FastComponent{});
    fx.ComponentRaw.resize(complex.Components.size());
    fx.Depth = 0;
    for (std::size_t c = 0; c < complex.Components.size(); ++c)
        fx.Depth = std::max(fx.Depth, NeededTransitions(complex.Components[c]));
    fx.Stride = (fx.Count + 3) / 4 * 4;
    const std::size_t count = static_cast<std::size_t>(fx.Stride);
    const std::size_t depth = static_cast<std::size_t>(fx.Depth);
    fx.A.assign(depth * count, PaddingA);
    fx.B.assign(depth * count, 0.0);
    fx.Reached.assign((depth + 1) * count, 0.0);
    fx.Rho.assign((depth + 1) * count, 0.0);
    bool inRange = true;
    for (std::size_t c = 0; c < complex.Components.size(); ++c) {
        TTAComponent& component = complex.Components[c];
        EstimateComponent(component, fx.ComponentRaw[c], link, false);
        FastComponent& fc = fx.Components[c];
        fc.C = &component;
        const int stages = std::min(component.NumStagesOfComponent, MaxTransitions);
        fc.RightObserved = component.EnteredRight != 0;
        fc.Right[0] = SlotOf(component.EnteredRight, stages);
        fc.Right[1] = SlotOf(component.NotOutOfRight + 1, stages);
        fc.LeftObserved = component.EnteredLeft != 0;
        fc.Left[0] = SlotOf(component.EnteredLeft, stages);
        fc.Left[1] = SlotOf(component.NotOutOfLeft + 1, stages);
        const int needed = NeededTransitions(component);
        for (int t = 0; t < needed; ++t) {
            const double a = component.ParA[static_cast<std::size_t>(t)];
            const double b = component.ParB[static_cast<std::size_t>(t)];
            const double reach = std::max(std::fabs(a + b * MinAge), std::fabs(a + b * MaxAge));
            inRange = inRange && reach <= 690.0; // false for not a number too
            fx.A[static_cast<std::size_t>(t) * count + c] = a;
            fx.B[static_cast<std::size_t>(t) * count + c] = b;
        }
    }
    return inRange;
}

void EstimateComplex(FastComplex& fx)
{
    TTAComplex& complex = *fx.X;
    complex.DF = std::max(0, static_cast<int>(complex.Components.size()) - 1);
    ComplexRawOnGrid(complex, fx.ComponentRaw, fx.Raw);
    auto at = [&](double x) { return ComplexAt(fx, x); };
    const Search r = MaximumSearch(at, fx.Raw.data(), nullptr, [](int, int) { return false; });
    if (r.Refined && complex.DF > 0)
        RequireNoRaise(r.Max);
    complex.MLA = r.Age;
    complex.ML = r.Max.V;
    fx.ML = r.Max;
    if (r.Refined && complex.DF > 0) {
        CertainConsistency(r.Max, complex.DF, complex.Consistency, complex.PConsistency);
    } else {
        complex.Consistency = 0.0;
        complex.PConsistency = -1.0;
    }

    fx.UnitExponent = complex.Resvar == 1.0;
    fx.Exponent = static_cast<double>(1.0L / static_cast<long double>(complex.Resvar));
    for (std::size_t i = 0; i < CurvePointCount; ++i) {
        const Bounded f = PowerOfRatio({fx.Raw[i], 0.0}, fx.ML, fx.Exponent, fx.UnitExponent);
        fx.Factor[i] = f.V;
        fx.FactorRel[i] = f.Rel;
    }

    const long double resvar = complex.Resvar;
    auto signOf = [&](const Bounded& l) {
        return LimitSign({l.V / fx.ML.V, (l.Rel + fx.ML.Rel) * Slack + 2 * U}, resvar);
    };
    auto sign = [&](double x) {
        const int i = GridIndex(x);
        if (i >= 0)
            return signOf({fx.Raw[static_cast<std::size_t>(i)], 0.0});
        try {
            return signOf(at(x));
        } catch (const NotCertain&) {
            // Near the crossing: the likelihood as the exact path has it.
            return signOf(ComplexAtExact(fx, x));
        }
    };
    // 0.0: the relative likelihood does not cross the cut-off (an open limit).
    auto limit = [&](double a, double b) {
        const int signA = sign(a);
        const int signB = sign(b);
        if (signA == signB)
            return 0.0;
        return LimitBisection(sign, a, b, signB);
    };
    if (complex.MLA <= MinAge) {
        complex.CILow = 0.0;
        complex.CIHigh = limit(MaxAge, complex.MLA);
    } else if (complex.MLA < MaxAge) {
        complex.CILow = limit(complex.MLA, MinAge);
        complex.CIHigh = limit(MaxAge, complex.MLA);
    } else {
        complex.CILow = limit(complex.MLA, MinAge);
        complex.CIHigh = 0.0;
    }
    complex.SE = 1.0;
}

bool AnalyseFastOrThrow(TTransitionsAnalyseDataSet& ds, Workspace& w)
{
    if (ds.Model.Link != &LogitLink || ds.Complexes.empty() || !PhaseRangesValid(ds.Complexes))
        return false;
    w.Complexes.resize(ds.Complexes.size());
    for (std::size_t k = 0; k < ds.Complexes.size(); ++k) {
        if (!SetUpComplex(w.Complexes[k], ds.Complexes[k], ds.Model.Link))
            return false;
        EstimateComplex(w.Complexes[k]);
    }
    ds.DF = std::max(0, static_cast<int>(ds.Complexes.size()) - 1);

    const std::size_t count = ds.Complexes.size();
    for (std::size_t i = 0; i < CurvePointCount; ++i) {
        double v = 1.0;
        double rel = 0.0;
        for (std::size_t k = 0; k < count; ++k) {
            v *= w.Complexes[k].Factor[i];
            rel += w.Complexes[k].FactorRel[i];
        }
        w.Combined[i] = v;
        w.CombinedRel[i] = rel + static_cast<double>(count + 1) * U;
    }
    // exact: the complexes' likelihoods as the exact path has them (its
    // maxima stay bounded).
    auto combinedAt = [&](double x, bool exact = false) -> Bounded {
        const int i = GridIndex(x);
        if (i >= 0)
            return {w.Combined[static_cast<std::size_t>(i)], w.CombinedRel[static_cast<std::size_t>(i)]};
        double v = 1.0;
        double rel = 0.0;
        for (FastComplex& fx : w.Complexes) {
            const Bounded l = exact ? ComplexAtExact(fx, x) : ComplexAt(fx, x);
            const Bounded f = PowerOfRatio(l, fx.ML, fx.Exponent, fx.UnitExponent);
            v *= f.V;
            rel += f.Rel + U;
        }
        return {v, rel + U};
    };

    // Grid points whose complexes all have the same likelihood there.
    auto sameInputs = [&](int i, int j) {
        for (const FastComplex& fx : w.Complexes)
            if (fx.Raw[static_cast<std::size_t>(i)] != fx.Raw[static_cast<std::size_t>(j)])
                return false;
        return true;
    };
    Search r = MaximumSearch(combinedAt, w.Combined.data(), w.CombinedRel.data(), sameInputs);
    if (r.Refined && ds.DF >= 1)
        RequireNoRaise(r.Max);
    ds.MLA = r.Age;
    if (r.Refined && ds.DF >= 1) {
        CertainConsistency(r.Max, ds.DF, ds.Consistency, ds.PConsistency);
    } else {
        ds.Consistency = 0.0;
        ds.PConsistency = -1.0;
    }
    const bool unit = ds.Resvar == 1.0;
    const double inv = static_cast<double>(1.0L / static_cast<long double>(ds.Resvar));
    const Bounded ml = PowerOfRatio(r.Max, {1.0, 0.0}, inv, unit);
    ds.ML = ml.V;

    const long double R = ds.Resvar;
    // Sign of the combined limit function at x, with weight and maximum m.
    auto limitSign = [&](auto&& weightAt, const Bounded& m, double x) {
        const Bounded wx = weightAt(x);
        auto signOf = [&](const Bounded& l) {
            return LimitSign({l.V * wx.V / m.V, (l.Rel + wx.Rel + m.Rel) * Slack + 3 * U}, R);
        };
        try {
            return signOf(combinedAt(x));
        } catch (const NotCertain&) {
            // Near the crossing: the complexes' likelihoods as the exact path has them.
            return signOf(combinedAt(x, true));
        }
    };
    // A limit that does not cross ends at the grid bound of its side.
    auto limit = [&](auto&& weightAt, const Bounded& m, double a, double b, bool upper) {
        auto sign = [&](double x) { return limitSign(weightAt, m, x); };
        const int signA = sign(a);
        const int signB = sign(b);
        if (signA == signB)
            return upper ? a : b;
        return LimitBisection(sign, a, b, signB);
    };
    auto unitWeight = [](double) { return Bounded{1.0, 0.0}; };
    if (ds.MLA <= MinAge) {
        ds.CILow = MinAge;
        ds.CIHigh = limit(unitWeight, ml, MaxAge, ds.MLA, true);
    } else if (ds.MLA < MaxAge) {
        ds.CILow = limit(unitWeight, ml, ds.MLA, MinAge, false);
        ds.CIHigh = limit(unitWeight, ml, MaxAge, ds.MLA, true);
    } else {
        ds.CILow = limit(unitWeight, ml, ds.MLA, MinAge, false);
        ds.CIHigh = MaxAge;
    }

    // Hazard-corrected estimate.
    const GridValues& weight = WeightOnGrid(ds.Model, w.OtherWeight);
    for (std::size_t i = 0; i < CurvePointCount; ++i) {
        w.Corrected[i] = weight[i] * w.Combined[i];
        w.CorrectedRel[i] = w.CombinedRel[i] + 2 * U;
    }
    auto weightAt = [&](double x) -> Bounded {
        const int i = GridIndex(x);
        return {i >= 0 ? weight[static_cast<std::size_t>(i)] : ds.Model.Weight(ds.Model.Hazard, x),
                0.0};
    };
    auto correctedAt = [&](double x) -> Bounded {
        const Bounded wx = weightAt(x);
        const Bounded l = combinedAt(x);
        return {wx.V * l.V, l.Rel + 2 * U};
    };
    r = MaximumSearch(correctedAt, w.Corrected.data(), w.CorrectedRel.data(), [&](int i, int j) {
        return weight[static_cast<std::size_t>(i)] == weight[static_cast<std::size_t>(j)] &&
               sameInputs(i, j);
    });
    ds.Hazard_MLA = r.Age;
    const Bounded hazardMax = r.Max;
    if (ds.Hazard_MLA <= MinAge) {
        ds.Hazard_CILow = MinAge;
        ds.Hazard_CIHigh = limit(weightAt, hazardMax, MaxAge, ds.Hazard_MLA, true);
    } else if (ds.Hazard_MLA < MaxAge) {
        ds.Hazard_CILow = limit(weightAt, hazardMax, ds.Hazard_MLA, MinAge, false);
        ds.Hazard_CIHigh = limit(weightAt, hazardMax, MaxAge, ds.Hazard_MLA, true);
    } else {
        ds.Hazard_CILow = limit(weightAt, hazardMax, ds.Hazard_MLA, MinAge, false);
        ds.Hazard_CIHigh = MaxAge;
    }
    ds.SE = 1.0;
    ds.Hazard_SE = 1.0;
    ds.Hazard_ML = PowerOfRatio(hazardMax, {1.0, 0.0}, inv, unit).V;
    return true;
}

} // namespace

bool FastPathAllowed()
{
    static const bool allowed = [] {
        const char* exact = std::getenv("VETRA_EXACT");
        return exact == nullptr || exact[0] == '\0' || std::strcmp(exact, "0") == 0;
    }();
    return allowed;
}

bool AnalyseFast(TTransitionsAnalyseDataSet& DataSet)
{
    Workspace workspace;
    try {
        return AnalyseFastOrThrow(DataSet, workspace);
    } catch (const NotCertain&) {
        return false;
    }
}

AnalysisPath AnalyseForResults(TTransitionsAnalyseDataSet* DataSet)
{
    if (DataSet == nullptr)
        return AnalysisPath::Exact;
    if (FastPathAllowed() && AnalyseFast(*DataSet))
        return AnalysisPath::Fast;
    Analyse(DataSet);
    return AnalysisPath::Exact;
}

} // namespace vetra

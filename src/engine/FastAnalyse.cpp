#include "FastAnalyse.h"

#include "AgeSearch.h"
#include "AnalysisKernel.h"
#include "ChiSq.h"
#include "FastMath.h"
#include "ResultWriter.h"
#include "TransitionsAnalyse.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vetra
{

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

// ---- Components and complexes at an age off the grid -----------------------

struct FastComponent {
    const TTAComponent* C = nullptr;
    // P(entered) and P(notOutOf + 1) of the right and the left side; a side
    // not observed is 1.
    // Where in Reached: P(entered) and P(notOutOf + 1) of each side (1 and 0
    // for a side not observed), and whether the side's bound counts.
    int RightSlots[2] = {}, LeftSlots[2] = {};
    double RightSeen = 0.0, LeftSeen = 0.0;
    double InverseNormalizingConst = 1.0;
    int First = 0;  // its first link in the complex's links
    int Needed = 0; // the links it needs
    // Each link's values at the grid ages (for the curvature bounds).
    const double* Links[MaxTransitions] = {};
    std::array<double, CurvePointCount - 1>* Curvature = nullptr; // per cell, negative until known
};

// The links every component needs lie side by side, component after
// component, so that all of a complex's links at an age are one loop (padded
// to whole vectors with links of value exactly 1); the running products then
// take each component's own links in turn.
struct FastComplex {
    TTAComplex* X = nullptr;
    std::vector<FastComponent> Components;
    std::vector<double> A, B;          // the links' parameters
    std::vector<double> Link, LinkRel; // the links at an age and their relative bounds
    // Per component, 1 and its running products (Needed + 1 values from
    // First + its index), with their relative bounds; then the constants 1
    // and 0, whose bounds do not count (Counted 0).
    std::vector<double> Reached, Rho, Counted;
    // Per link (not the padding), where in Reached its running product goes,
    // and 1 where it continues its component's product, 0 where it begins it.
    std::vector<std::size_t> Into;
    std::vector<double> Continues;
    std::vector<const ComponentGrid*> ComponentGrids; // the components' estimates, cached
    GridValues Raw{};
    GridValues Factor{}, FactorRel{}; // (Raw / ML) ^ (1 / Resvar) on the grid
    // Per grid cell, a bound on |(ln complex likelihood)''|: negative until
    // asked for, infinite where none is known or the values are too small.
    std::array<double, CurvePointCount - 1> Curvature{};
    Bounded ML;
    double Exponent = 1.0;    // 1 / Resvar
    bool UnitExponent = true; // Resvar is 1: the power is the base itself
    // Ages ComplexAt evaluated and their values, one place for each by a hash
    // of the age (not a number where empty): the combined and the corrected
    // searches often come back to an age.
    static constexpr std::size_t MemoSize = 64;
    std::array<double, MemoSize> MemoAge{};
    std::array<Bounded, MemoSize> MemoValue{};
};

// A padding link: exp(700) / (exp(700) + 1) is exactly 1.
constexpr double PaddingA = 700.0;

// The running products of all components' links at age x, in the operations
// of the exact path's LikelihoodFromLinks. Where the processor has them,
// four-wide vectors and fused multiply-adds (the bounds hold for either: a
// fused operation rounds once instead of twice).
VETRA_VECTOR_CLONES
void LinksAt(FastComplex& fx, double x)
{
    const std::size_t count = fx.A.size();
    const double* a = fx.A.data();
    const double* b = fx.B.data();
    double* link = fx.Link.data();
    double* rel = fx.LinkRel.data();
    // Independent evaluations with no branches: the loop vectorises.
    for (std::size_t j = 0; j < count; ++j) {
        const double bx = b[j] * x;
        const double t = a[j] + bx;
        const double e = ExpFast(t);
        link[j] = e / (e + 1.0);
        // The argument's rounding, the exponential's, the quotient's, the
        // exact path's rounding of its link to double, and the product's.
        rel[j] = (std::fabs(bx) + std::fabs(t) + 9.0) * U;
    }
}

void RunningProducts(FastComplex& fx, double x)
{
    LinksAt(fx, x);
    const double* link = fx.Link.data();
    const double* rel = fx.LinkRel.data();
    const double* continues = fx.Continues.data();
    const std::size_t* into = fx.Into.data();
    double* reached = fx.Reached.data();
    double* rho = fx.Rho.data();
    // One loop over all components' links, the products restarting at 1 (and
    // the bounds at 0) where a component begins: r * 1 + 0 and r * 0 + 1 are
    // exact, so each product has the bits of the component's own.
    double r = 1.0, q = 0.0;
    for (std::size_t j = 0; j < fx.Into.size(); ++j) {
        r = (r * continues[j] + (1.0 - continues[j])) * link[j];
        q = q * continues[j] + rel[j];
        reached[into[j]] = r;
        rho[into[j]] = q;
    }
}

// The component's likelihood from the running products, as LikelihoodFromLinks,
// without branches: a phase of constant probability reads a constant of
// Reached whose bound counts 0, and a side not observed is 1 - 0 exactly.
Bounded ComponentAt(const FastComplex& fx, const FastComponent& fc)
{
    const double* reached = fx.Reached.data();
    const double* rho = fx.Rho.data();
    const double* counted = fx.Counted.data();
    // A phase's probability and its absolute bound; the exact path rounds it
    // to double, one unit more.
    auto phase = [&](int slot, double& err) {
        const std::size_t i = static_cast<std::size_t>(slot);
        const double v = reached[i];
        err = (v * (rho[i] + U) + Tiny) * counted[i];
        return v;
    };
    auto side = [&](const int* slots, double seen, double& err) {
        double e1, e2;
        const double v = phase(slots[0], e1) - phase(slots[1], e2);
        err = (e1 + e2 + 2 * U * std::fabs(v)) * seen;
        return v;
    };
    double er, el;
    const double right = side(fc.RightSlots, fc.RightSeen, er);
    const double left = side(fc.LeftSlots, fc.LeftSeen, el);
    double lik = right * left;
    double err = std::fabs(left) * er + std::fabs(right) * el + er * el + 2 * U * std::fabs(lik);
    // The exact path stores 1e-40 for a likelihood of exactly 0; within the
    // bound of 0 it may have done so.
    err += lik <= err + Tiny ? 1e-40 + Tiny : 0.0;
    lik = lik == 0.0 ? 1e-40 : lik;
    return {lik, err / lik};
}

// The complex's likelihood at age x (ComplexLikelihood of the exact path).
Bounded ComplexAt(FastComplex& fx, double x)
{
    const std::size_t slot =
        static_cast<std::size_t>((std::bit_cast<std::uint64_t>(x) * 0x9e3779b97f4a7c15ULL) >> 58);
    if (fx.MemoAge[slot] == x)
        return fx.MemoValue[slot];
    RunningProducts(fx, x);
    double v = 1.0;
    double rel = 0.0;
    for (std::size_t c = 0; c < fx.Components.size(); ++c) {
        const FastComponent& fc = fx.Components[c];
        const Bounded l = ComponentAt(fx, fc);
        // The reciprocal's rounding, the product's and the exact path's quotient's.
        v *= l.V * fc.InverseNormalizingConst;
        rel += l.Rel + 3 * U;
    }
    fx.MemoAge[slot] = x;
    fx.MemoValue[slot] = {v, rel + U};
    return fx.MemoValue[slot];
}

// The complex's likelihood at age x from the exact path's own function, for
// the few ages where the fast value's bound leaves a decision open.
Bounded ComplexAtExact(const FastComplex& fx, double x)
{
    return {ComplexLikelihood(*fx.X, x, &LogitLink), 0.0};
}

// The bound of exp(y), y = inv * lg, where lg is ln of a ratio with relative
// bound ratioRel, taken with an absolute error of at most lgErr.
inline double PowerRel(double inv, double ratioRel, double lgErr, double y)
{
    const double yErr = inv * (ratioRel + lgErr) + 2 * U * std::fabs(y);
    return (yErr * Slack + ExpFastError) * Slack;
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
    const bool normal = ratio >= DBL_MIN && ratio <= DBL_MAX;
    const double lg = normal ? LogFast(ratio) : std::log(ratio);
    const double lgErr = normal ? LogFastError * (1.0 + std::fabs(lg)) : 2 * U * std::fabs(lg);
    const double y = inv * lg;
    if (y < -700.0)
        return {0.0, 1.0};
    if (y > 700.0)
        throw NotCertain{};
    return {ExpFast(y), PowerRel(inv, ratioRel, lgErr, y)};
}

// A complex's factors (Raw / ML) ^ (1 / Resvar) at every grid age, as
// PowerOfRatio gives them, in one loop that vectorises. False when a ratio
// lies outside LogFast's range or a power could overflow: PowerOfRatio takes
// the complex then.
VETRA_VECTOR_CLONES
bool FactorsOnGrid(FastComplex& fx)
{
    const double ml = fx.ML.V;
    const double ratioRel = (0.0 + fx.ML.Rel) * Slack + 2 * U;
    const double inv = fx.Exponent;
    GridValues& lgs = fx.FactorRel; // the logarithms, until the bounds replace them
    for (std::size_t i = 0; i < CurvePointCount; ++i) {
        const double lg = LogFast(fx.Raw[i] / ml);
        fx.Factor[i] = ExpFast(inv * lg);
        lgs[i] = lg;
    }
    for (std::size_t i = 0; i < CurvePointCount; ++i) {
        const double ratio = fx.Raw[i] / ml;
        const double lg = lgs[i];
        const double y = inv * lg;
        if (!(ratio > 0.0) || y < -700.0) {
            fx.Factor[i] = 0.0;
            fx.FactorRel[i] = 1.0;
            continue;
        }
        if (ratio < DBL_MIN || ratio > DBL_MAX || y > 700.0)
            return false;
        fx.FactorRel[i] = PowerRel(inv, ratioRel, LogFastError * (1.0 + std::fabs(lg)), y);
    }
    return true;
}

// ---- Certain decisions -------------------------------------------------------

// An interval that holds both the exact path's and the true value of g.
struct Span {
    double Lo, Hi;
    double Mid() const { return 0.5 * (Lo + Hi); }
    double Half() const { return 0.5 * (Hi - Lo); }
};

// g = -ln(ratio) / r - CutOff for the exact ratio within its bound; not a
// number where the ratio may not be positive.
Span LimitSpan(const Bounded& ratio, long double r)
{
    constexpr double cut = static_cast<double>(CutOff);
    const double hi = ratio.Hi();
    const double lo = ratio.Lo();
    if (!(hi > 0.0))
        return {NAN, NAN};
    const double gLo = -std::log(hi) / static_cast<double>(r) - cut;
    const double gHi = lo > 0.0 ? -std::log(lo) / static_cast<double>(r) - cut : HUGE_VAL;
    const double margin = 8 * U * (std::fabs(gLo) + cut) + 1e-300;
    return {gLo - margin, gHi + margin};
}

// The sign of g for the exact ratio within its bound.
int LimitSign(const Bounded& ratio, long double r)
{
    const Span g = LimitSpan(ratio, r);
    if (g.Lo > 0.0)
        return 1;
    if (g.Hi < 0.0)
        return -1;
    throw NotCertain{};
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
    statistic = std::max(0.0, sMid) + 0.0;
    p = ChiSquareP(df, statistic);
    // The exact path's p differs from p by at most the chi-square density's
    // largest value over [cLo, cHi] times its width, and each evaluation's
    // own error: most often one evaluation settles the rounding.
    const double spread = ChiSquareDensityBound(df, cLo) * (cHi - cLo) * (1 + 1e-9) + 2e-12;
    if (std::isfinite(spread) && RoundTwoDecimals(p - spread) == RoundTwoDecimals(p + spread))
        return;
    const double pHi = ChiSquareP(df, cLo) + 1e-12;
    const double pLo = ChiSquareP(df, cHi) - 1e-12;
    if (RoundTwoDecimals(pLo) != RoundTwoDecimals(pHi))
        throw NotCertain{};
}

// ---- Limits from few evaluations -------------------------------------------------
//
// The bisection for a limit asks for the sign of g = -ln(ratio) / r - CutOff at
// some 27 ages. Most are far from the crossing: there the grid values and a
// bound on g'' over the grid cell settle the sign (the interpolation's
// remainder is at most g''/2 (x - x0)(x1 - x)). Near the crossing, the cubic
// through the grid values and one Newton step find it, a bound on g' shows g
// monotone over the bracket, and two certain signs just either side of it
// settle every other age there.

// Beyond this distance from 0, the exact path's g has the true g's sign: its
// own rounding is far smaller where the bounds below are used (no side of a
// component within 1e-3 of 0 relative to its first phase, where the
// subtraction would lose digits, and a residual variance of at least
// MinimumResvar, which divides g).
constexpr double LimitSlack = 1e-9;
constexpr double MinimumResvar = 0.05;

// A bound on |(ln l)''| over grid cell i of a component's likelihood l. A side
// of a component is P (1 - Q): P the product of the links up to its entered
// phase, Q the product of the links from there to past notOutOf. With
// u = ln Q: (ln P)'' = -sum b^2 s(1 - s) and
// (ln(1 - Q))'' = -Q/(1 - Q)^2 u'^2 - Q/(1 - Q) u''.
double ComponentCurvature(const FastComponent& fc, std::size_t i)
{
    const TTAComponent& c = *fc.C;
    const int stages = std::min(c.NumStagesOfComponent, MaxTransitions);
    // Link j's range over the cell (wider than the rounding of its values)
    // and its largest s (1 - s) there.
    struct Range {
        double Lo, Hi, Spread;
    };
    auto range = [&](int j) {
        const double v0 = fc.Links[j][i];
        const double v1 = fc.Links[j][i + 1];
        const double lo = std::max(0.0, std::min(v0, v1) - 1e-12);
        const double hi = std::min(1.0, std::max(v0, v1) + 1e-12);
        return Range{lo, hi,
                     lo <= 0.5 && hi >= 0.5 ? 0.25 : std::max(lo * (1 - lo), hi * (1 - hi))};
    };
    auto side = [&](int entered, int notOutOf) {
        if (entered == 0)
            return 0.0;
        const int inP = entered >= 2 ? entered - 1 : 0;
        double term = 0.0;
        for (int j = 0; j < inP; ++j) {
            const double b = c.ParB[static_cast<std::size_t>(j)];
            term += b * b * range(j).Spread;
        }
        if (notOutOf + 1 > stages + 1)
            return term; // Q is 0
        double q = 1.0, u1 = 0.0, u2 = 0.0;
        for (int j = inP; j < notOutOf; ++j) {
            const Range l = range(j);
            const double b = c.ParB[static_cast<std::size_t>(j)];
            q *= l.Hi;
            u1 += std::fabs(b) * (1.0 - l.Lo);
            u2 += b * b * l.Spread;
        }
        const double rest = 1.0 - q;
        return rest > 1e-3 ? term + q / (rest * rest) * u1 * u1 + q / rest * u2 : HUGE_VAL;
    };
    const double k = side(c.EnteredRight, c.NotOutOfRight) + side(c.EnteredLeft, c.NotOutOfLeft);
    return k * (1 + 1e-9) + 1e-12; // the rounding of the sums above
}

// Per grid cell, the bounds of ComponentCurvature, worked out when first asked
// and kept per thread: they depend on what the component's estimate does.
class ComponentCurvatureCache
{
public:
    using Cells = std::array<double, CurvePointCount - 1>;
    Cells* Of(const ComponentKey& key)
    {
        auto it = Entries.find(key);
        if (it != Entries.end())
            return it->second.get();
        auto cells = std::make_unique<Cells>();
        cells->fill(-1.0);
        return Entries.emplace(key, std::move(cells)).first->second.get();
    }
    // Makes room for count new entries, so that none is dropped while in use.
    void Reserve(std::size_t count)
    {
        if (Entries.size() + count > Capacity)
            Entries.clear();
    }

private:
    static constexpr std::size_t Capacity = 2048;
    std::unordered_map<ComponentKey, std::unique_ptr<Cells>, ComponentKeyHash> Entries;
};

thread_local ComponentCurvatureCache ComponentCurvatures;

// The complex's bound on |(ln l)''| over grid cell i, worked out when first asked.
double ComplexCurvature(FastComplex& fx, int cell)
{
    const std::size_t i = static_cast<std::size_t>(cell);
    double& k = fx.Curvature[i];
    if (k >= 0.0)
        return k;
    k = 0.0;
    for (std::size_t c = 0; c < fx.Components.size(); ++c) {
        const GridValues& raw = fx.ComponentGrids[c]->Raw;
        // Near the exact path's floor of 1e-40 its values are not the function's.
        if (!(raw[i] > 1e-200 && raw[i + 1] > 1e-200))
            return k = HUGE_VAL;
        const FastComponent& fc = fx.Components[c];
        double& known = (*fc.Curvature)[i];
        if (known < 0.0)
            known = ComponentCurvature(fc, i);
        // Beyond this, the likelihood could sink out of the exact path's range inside the cell.
        if (!(known * AgeStep * AgeStep <= 80.0))
            return k = HUGE_VAL;
        k += known;
    }
    return k;
}

// A bound on |(ln w)''| over grid cell i of the model's weight w: 0 for the
// unit weight; for the Gompertz-Makeham density h S with h = A + B e^(Cx),
// (ln w)'' = h''/h - (h'/h)^2 - h'.
double WeightCurvature(const TAnalysisModel& model, int i)
{
    if (model.Weight == &UnitWeight)
        return 0.0;
    if (model.Weight != &HazardDensityGM)
        return HUGE_VAL;
    const double a = model.Hazard[2], b = model.Hazard[3], c = model.Hazard[4];
    const double e0 = std::exp(c * GridAge(i)), e1 = std::exp(c * GridAge(i + 1));
    const double eMax = std::max(e0, e1) * (1 + 1e-12);
    const double eMin = std::min(e0, e1) * (1 - 1e-12);
    const double h = a + b * (b >= 0.0 ? eMin : eMax);
    if (!(h > 0.0))
        return HUGE_VAL;
    const double d1 = std::fabs(b * c) * eMax;
    const double d2 = std::fabs(b) * c * c * eMax;
    const double k = (d2 / h + (d1 / h) * (d1 / h) + d1) * (1 + 1e-9) + 1e-12;
    return std::isfinite(k) ? k : HUGE_VAL;
}

// Spans of g at the grid ages, worked out when first asked.
class GridSpans
{
public:
    GridSpans() { Known.fill(false); }
    template <class F> Span operator()(int i, F&& f)
    {
        const std::size_t at = static_cast<std::size_t>(i);
        if (!Known[at]) {
            Values[at] = f(i);
            Known[at] = true;
        }
        return Values[at];
    }

private:
    std::array<Span, CurvePointCount> Values;
    std::array<bool, CurvePointCount> Known;
};

// What the bisection for a limit knows of g: GridSpan(i) at grid age i,
// Curvature(cell) a bound on |g''| over a grid cell, Span(x) from a fast
// evaluation at x, and Sign(x) the exact path's sign at x.
template <class GridSpanF, class CurvatureF, class SpanF, class SignF> struct LimitFunction {
    GridSpanF GridSpan;
    CurvatureF Curvature;
    SpanF Span;
    SignF Sign;
};
template <class A, class B, class C, class D>
LimitFunction(A, B, C, D) -> LimitFunction<A, B, C, D>;

// The grid cell [GridAge(i), GridAge(i + 1)] that holds age x (the nearest at either end).
int CellOf(double x)
{
    return std::clamp(static_cast<int>((x - MinAge) / AgeStep), 0, CurvePointCount - 2);
}

// The sign of g at x strictly between x0 and x1 from spans of g at both and a
// bound k on |g''| between them (the interpolation's remainder is at most
// k/2 (x - x0)(x1 - x)); 0 when not certain.
inline int SignBetween(double x, double x0, const Span& s0, double x1, const Span& s1, double k)
{
    if (!(x > x0 && x < x1) || !std::isfinite(k))
        return 0;
    if (!(std::isfinite(s0.Lo) && std::isfinite(s0.Hi) && std::isfinite(s1.Lo) &&
          std::isfinite(s1.Hi)))
        return 0;
    const double t = (x - x0) / (x1 - x0);
    const double remainder = 0.5 * k * (x - x0) * (x1 - x);
    const double lo = (1 - t) * s0.Lo + t * s1.Lo - remainder;
    const double hi = (1 - t) * s0.Hi + t * s1.Hi + remainder;
    const double slack = LimitSlack + 1e-12 * (std::fabs(lo) + std::fabs(hi));
    if (lo > slack)
        return 1;
    if (hi < -slack)
        return -1;
    return 0;
}

// The sign of g at x from the grid values of x's cell; 0 when not certain.
template <class G> int InterpolatedSign(G& g, double x)
{
    const int cell = CellOf(x);
    const double x0 = GridAge(cell);
    const double x1 = GridAge(cell + 1);
    if (!(x > x0 && x < x1))
        return 0;
    const double k = g.Curvature(cell);
    if (!std::isfinite(k))
        return 0;
    return SignBetween(x, x0, g.GridSpan(cell), x1, g.GridSpan(cell + 1), k);
}

// Where g crosses 0 inside an interval on which it is monotone: every age of
// the interval below Below has SignBelow, every age above Above SignAbove;
// between the two, g's spans there and the bound K on |g''| settle most.
struct Crossing {
    double Lo = 0.0, Hi = -1.0;
    double Below = 0.0, Above = 0.0;
    int SignBelow = 0, SignAbove = 0;
    Span AtBelow{NAN, NAN}, AtAbove{NAN, NAN};
    double K = HUGE_VAL;
    int SignAt(double x) const
    {
        if (SignBelow == 0 || x < Lo || x > Hi)
            return 0;
        if (x <= Below)
            return SignBelow;
        if (x >= Above)
            return SignAbove;
        return SignBetween(x, Below, AtBelow, Above, AtAbove, K);
    }
};

// The root of the cubic through g's grid values at the ends of x's cell and
// the grid points either side, and g's slope there: far closer to the
// crossing than the line through the cell's ends (the error of the
// interpolation falls with the fourth power of the grid step). False where
// those points are not all on the grid with finite values, or the root
// leaves the cell.
template <class G> bool CubicRoot(G& g, int cell, double& root, double& slope)
{
    if (cell < 1 || cell + 2 > CurvePointCount - 1)
        return false;
    double y[4];
    for (int j = 0; j < 4; ++j) {
        const Span s = g.GridSpan(cell - 1 + j);
        y[j] = s.Mid();
        if (!std::isfinite(y[j]))
            return false;
    }
    // Newton form in t = (age - GridAge(cell)) / AgeStep, nodes -1, 0, 1, 2.
    const double d1 = y[1] - y[0], d2 = y[2] - y[1], d3 = y[3] - y[2];
    const double e1 = (d2 - d1) / 2, e2 = (d3 - d2) / 2;
    const double f = (e2 - e1) / 3;
    auto value = [&](double t) { return y[0] + (t + 1) * (d1 + t * (e1 + (t - 1) * f)); };
    auto derivative = [&](double t) {
        // d/dt of (t + 1)(d1 + e1 t + f (t^2 - t))
        return d1 + e1 * t + f * (t * t - t) + (t + 1) * (e1 + f * (2 * t - 1));
    };
    if (!(std::fabs(d2) > 0.0))
        return false;
    double t = -y[1] / d2;
    for (int step = 0; step < 4; ++step) {
        const double dv = derivative(t);
        if (!(std::fabs(dv) > 0.0))
            return false;
        t -= value(t) / dv;
    }
    if (!(t >= 0.0 && t <= 1.0))
        return false;
    root = GridAge(cell) + t * AgeStep;
    slope = derivative(t) / AgeStep;
    return std::isfinite(root) && std::isfinite(slope) && slope != 0.0;
}

// The crossing of g in [lo, hi] from the age x where the signs of the grid
// left off; none when any step is not certain.
template <class G> Crossing FindCrossing(G& g, double lo, double hi, double x)
{
    if (!(hi - lo <= 4 * AgeStep))
        return {};
    const int first = CellOf(lo);
    const int last = CellOf(hi);
    double k = 0.0;
    for (int cell = first; cell <= last; ++cell)
        k = std::max(k, g.Curvature(cell));
    if (!std::isfinite(k))
        return {};
    try {
        // The estimate p of the root: where the grid values' cubic crosses,
        // else the line through the cell's ends.
        const int cell = CellOf(x);
        double p, slope;
        if (!CubicRoot(g, cell, p, slope)) {
            const double g0 = g.GridSpan(cell).Mid();
            slope = (g.GridSpan(cell + 1).Mid() - g0) / AgeStep;
            p = GridAge(cell) - g0 / slope;
        }
        Crossing crossing;
        double secant = 0.0;
        // Whether g changes sign between a and b (a < b) for certain, g shown
        // monotone over [lo, hi]: 1 with crossing set, 0 where the signs do
        // not settle it, -1 where g is not shown monotone. secant: g's slope
        // between the two.
        auto settle = [&](double a, const Span& atA, double b, const Span& atB) {
            const double width = b - a;
            secant = (atB.Mid() - atA.Mid()) / width;
            // g' somewhere between the two, and so everywhere in [lo, hi] within
            // k (hi - lo) of it. The spans hold the exact path's values; the
            // true ones are within LimitSlack.
            const double secantError = (atA.Half() + atB.Half() + 2 * LimitSlack) / width;
            if (!(std::fabs(secant) - secantError - k * (hi - lo) > 0.0))
                return -1;
            if (secant > 0.0 && atA.Hi < -LimitSlack && atB.Lo > LimitSlack)
                crossing = Crossing{lo, hi, a, b, -1, 1, atA, atB, k};
            else if (secant < 0.0 && atA.Lo > LimitSlack && atB.Hi < -LimitSlack)
                crossing = Crossing{lo, hi, a, b, 1, -1, atA, atB, k};
            else
                return 0;
            return 1;
        };
        // g at p (strictly inside the bracket) and one Newton step from there,
        // to an age just beyond the root, where g is 1e-8 or more from 0 when
        // the step lands within half that distance of the root: both settle
        // most records, and between them, so close to the root, the
        // interpolation settles nearly every age the bisection asks.
        auto finite = [](double v) { return std::isfinite(v) && std::fabs(v) > 0.0; };
        if (!std::isfinite(p) || !finite(slope))
            return {};
        p = std::clamp(p, lo, hi);
        if (p > lo && p < hi) {
            const Span atP = g.Span(p);
            const double next = p - atP.Mid() / slope;
            const double delta = 2e-8 / std::fabs(slope) + 1e-13 * std::fabs(next);
            const double q = next > p ? next + delta : next - delta;
            if (!(q > lo && q < hi) || q == p)
                return {};
            const Span atQ = g.Span(q);
            const int settled = q > p ? settle(p, atP, q, atQ) : settle(q, atQ, p, atP);
            if (settled != 0)
                return settled > 0 ? crossing : Crossing{};
            slope = secant;
            p = q - atQ.Mid() / secant;
        }
        // Else two certain signs either side of p, a secant step from them
        // putting p next to the root for another try where they do not differ.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!std::isfinite(p) || !finite(slope))
                return {};
            p = std::clamp(p, lo, hi);
            const double delta = 2e-8 / std::fabs(slope) + 1e-13 * std::fabs(p);
            const double below = p - delta, above = p + delta;
            if (!(below > lo && above < hi))
                return {};
            const Span atBelow = g.Span(below);
            const int settled = settle(below, atBelow, above, g.Span(above));
            if (settled != 0)
                return settled > 0 ? crossing : Crossing{};
            slope = secant;
            p = below - atBelow.Mid() / secant;
        }
        return {};
    } catch (const NotCertain&) {
        return {};
    }
}

// The signs of a limit function g inside the bisection's bracket, certain:
// from the grid, from the crossing, or failing both, from an evaluation of g.
template <class G> class LimitSigns
{
public:
    explicit LimitSigns(G& g) : Function(g) {}
    // The sign at m, the bracket being [a, b] or [b, a].
    int operator()(double m, double a, double b)
    {
        if (GridIndex(m) >= 0)
            return Function.Sign(m);
        if (const int s = InterpolatedSign(Function, m))
            return s;
        if (const int s = Near.SignAt(m))
            return s;
        // Sought once the bracket is narrow enough for the curvature's bound to
        // show g monotone in it.
        if (!Sought && std::fabs(b - a) <= 4 * AgeStep) {
            Sought = true;
            Near = FindCrossing(Function, std::min(a, b), std::max(a, b), m);
            if (const int s = Near.SignAt(m))
                return s;
        }
        return Function.Sign(m);
    }

private:
    G& Function;
    Crossing Near;
    bool Sought = false;
};

// A grid of bounded values: V[i] within Rel[i] of the exact path's (all exact
// when Rel is null). Same(i, j) says when points i and j have the same exact
// value (computed from the same inputs).
template <class SameF> struct BoundedGrid {
    const double* V;
    const double* Rel;
    SameF Same;
    double operator[](std::size_t i) const { return V[i]; }
};
template <class S> BoundedGrid(const double*, const double*, S) -> BoundedGrid<S>;

// How many grid points' upper bounds are not below lo, by a bound at least
// Bounded::Hi (a few units wider), in a loop without branches that vectorises.
VETRA_VECTOR_CLONES
double CountNotBelow(const double* v, const double* rel, double lo)
{
    double count = 0.0;
    for (std::size_t i = 0; i < CurvePointCount; ++i) {
        const double hi = v[i] + std::fabs(v[i]) * (rel[i] * Slack + 6 * U) + 2 * Tiny;
        count += hi < lo ? 0.0 : 1.0;
    }
    return count;
}

// The fast path's arithmetic for the searches: double values with bounds,
// each decision certain for the exact path's values or NotCertain thrown, so
// the searches go to the exact path's ages and end on its bits. A limit
// function is a LimitFunction.
struct BoundedArithmetic {
    using Value = Bounded;

    template <class S> static Bounded OnGrid(const BoundedGrid<S>& grid, int i)
    {
        const std::size_t at = static_cast<std::size_t>(i);
        return {grid.V[at], grid.Rel != nullptr ? grid.Rel[at] : 0.0};
    }

    // The exact path keeps the first of equal grid values, as the scan does.
    template <class S> static void RequireFirstHighest(const BoundedGrid<S>& grid, int best)
    {
        if (grid.Rel == nullptr)
            return;
        const double bestLo = OnGrid(grid, best).Lo();
        if (CountNotBelow(grid.V, grid.Rel, bestLo) == 1.0)
            return; // best alone
        for (int i = 0; i < CurvePointCount; ++i)
            if (i != best && !(OnGrid(grid, i).Hi() < bestLo) && !(i > best && grid.Same(i, best)))
                throw NotCertain{};
    }

    // Whether a > b for the exact values.
    static bool Greater(const Bounded& a, const Bounded& b)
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
    static bool ApartBeyondTolerance(const Bounded& a, const Bounded& b)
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

    template <class G> static int Sign(G& g, double x) { return g.Sign(x); }
    template <class G> static LimitSigns<G> SignsInside(G& g) { return LimitSigns<G>(g); }
};
constexpr BoundedArithmetic Fast{};

// ---- The analysis --------------------------------------------------------------

struct Workspace {
    std::vector<FastComplex> Complexes;
    GridValues Combined{}, CombinedRel{}, Corrected{}, CorrectedRel{}, OtherWeight{};
    // The sum of the complexes' exponents on the grid, its error and the sum
    // of their sizes.
    GridValues SumY{}, SumError{}, SumSize{};
    GridValues Outside{}; // how many ratios lie outside LogFast's range
};

// The combined likelihood on the grid, the product of the complexes' factors
// (Raw / ML) ^ (1 / Resvar), as one exponential of the sum of their
// logarithms, in loops that vectorise; the bound is the factors' bounds on
// the exponents (as PowerOfRatio has them) and the sum's rounding. False when
// a ratio lies outside LogFast's range: the factors are then taken one by one.
VETRA_VECTOR_CLONES
bool CombinedOnGrid(Workspace& w)
{
    // Separate arrays, which the compiler cannot know of pointers into a vector.
    double* __restrict sumY = w.SumY.data();
    double* __restrict sumError = w.SumError.data();
    double* __restrict sumSize = w.SumSize.data();
    double* __restrict outside = w.Outside.data();
    for (std::size_t i = 0; i < CurvePointCount; ++i)
        sumY[i] = sumError[i] = sumSize[i] = outside[i] = 0.0;
    for (const FastComplex& fx : w.Complexes) {
        const double* __restrict raw = fx.Raw.data();
        const double ml = fx.ML.V;
        const double ratioRel = fx.ML.Rel * Slack + 2 * U;
        const double inv = fx.Exponent;
        for (std::size_t i = 0; i < CurvePointCount; ++i) {
            const double ratio = raw[i] / ml;
            // Every ratio a normal double (a ratio is at most about 1: its
            // exponent is never above 700; one far below -700 makes the sum so).
            outside[i] += ratio >= DBL_MIN && ratio <= 2.0 ? 0.0 : 1.0;
            const double lg = LogFast(ratio);
            const double y = inv * lg;
            sumY[i] += y;
            sumError[i] +=
                inv * (ratioRel + LogFastError * (1.0 + std::fabs(lg))) + 2 * U * std::fabs(y);
            sumSize[i] += std::fabs(y);
        }
    }
    const double count = static_cast<double>(w.Complexes.size());
    double* __restrict combined = w.Combined.data();
    double* __restrict combinedRel = w.CombinedRel.data();
    for (std::size_t i = 0; i < CurvePointCount; ++i) {
        const double yErr = sumError[i] + count * U * sumSize[i];
        combined[i] = ExpFast(sumY[i]);
        combinedRel[i] = (yErr * Slack + ExpFastError) * Slack + (count + 1) * U;
    }
    // Below -700 within Tiny of the exact path's 0 or its tiny product.
    double outsideAny = 0.0;
    for (std::size_t i = 0; i < CurvePointCount; ++i) {
        outsideAny += outside[i];
        if (sumY[i] < -700.0) {
            combined[i] = 0.0;
            combinedRel[i] = 1.0;
        }
    }
    return outsideAny == 0.0;
}

// Where in Reached phase n of a component with the given stages lies (as
// the exact path's SideFactor reads it): base is its first running product,
// one and zero the constants.
int SlotOf(int n, int stages, std::size_t base, std::size_t one, std::size_t zero)
{
    if (n > stages + 1)
        return static_cast<int>(zero);
    if (n <= 1)
        return static_cast<int>(one);
    return static_cast<int>(base) + n - 1;
}

// Returns false for links whose argument can leave the exponential's range
// (or is not a number) at some age of the grid: such a record is the exact path's.
bool SetUpComplex(FastComplex& fx, TTAComplex& complex)
{
    fx.X = &complex;
    fx.MemoAge.fill(NAN);
    fx.Components.assign(complex.Components.size(), FastComponent{});
    fx.ComponentGrids.resize(complex.Components.size());
    std::size_t links = 0;
    for (std::size_t c = 0; c < complex.Components.size(); ++c) {
        FastComponent& fc = fx.Components[c];
        fc.First = static_cast<int>(links);
        fc.Needed = NeededTransitions(complex.Components[c]);
        links += static_cast<std::size_t>(fc.Needed);
    }
    const std::size_t padded = (links + 3) / 4 * 4;
    fx.A.assign(padded, PaddingA);
    fx.B.assign(padded, 0.0);
    fx.Link.resize(padded);
    fx.LinkRel.resize(padded);
    const std::size_t one = links + complex.Components.size();
    const std::size_t zero = one + 1;
    fx.Reached.assign(zero + 1, 0.0);
    fx.Rho.assign(zero + 1, 0.0);
    fx.Counted.assign(zero + 1, 1.0);
    fx.Reached[one] = 1.0;
    fx.Counted[one] = fx.Counted[zero] = 0.0;
    fx.Into.resize(links);
    fx.Continues.resize(links);
    for (std::size_t c = 0; c < complex.Components.size(); ++c) {
        const FastComponent& fc = fx.Components[c];
        const std::size_t first = static_cast<std::size_t>(fc.First);
        fx.Reached[first + c] = 1.0; // each component's product before its first link
        for (std::size_t k = 0; k < static_cast<std::size_t>(fc.Needed); ++k) {
            fx.Into[first + k] = first + c + k + 1;
            fx.Continues[first + k] = k == 0 ? 0.0 : 1.0;
        }
    }
    bool inRange = true;
    fx.Curvature.fill(-1.0);
    for (std::size_t c = 0; c < complex.Components.size(); ++c) {
        TTAComponent& component = complex.Components[c];
        const ComponentKey key = KeyOf(component);
        fx.ComponentGrids[c] = &EstimateOnGrid(component, key);
        FastComponent& fc = fx.Components[c];
        fc.C = &component;
        fc.InverseNormalizingConst = 1.0 / component.ComponentNormalizingConst;
        fc.Curvature = ComponentCurvatures.Of(key);
        const int stages = std::min(component.NumStagesOfComponent, MaxTransitions);
        const std::size_t base = static_cast<std::size_t>(fc.First) + c;
        auto slots = [&](int entered, int notOutOf, int* to, double& seen) {
            seen = entered != 0 ? 1.0 : 0.0;
            to[0] = entered != 0 ? SlotOf(entered, stages, base, one, zero) : static_cast<int>(one);
            to[1] = entered != 0 ? SlotOf(notOutOf + 1, stages, base, one, zero)
                                 : static_cast<int>(zero);
        };
        slots(component.EnteredRight, component.NotOutOfRight, fc.RightSlots, fc.RightSeen);
        slots(component.EnteredLeft, component.NotOutOfLeft, fc.LeftSlots, fc.LeftSeen);
        for (int t = 0; t < fc.Needed; ++t) {
            const double a = component.ParA[static_cast<std::size_t>(t)];
            const double b = component.ParB[static_cast<std::size_t>(t)];
            const double reach = std::max(std::fabs(a + b * MinAge), std::fabs(a + b * MaxAge));
            inRange = inRange && reach <= 690.0; // false for not a number too
            fx.A[static_cast<std::size_t>(fc.First + t)] = a;
            fx.B[static_cast<std::size_t>(fc.First + t)] = b;
            fc.Links[t] = LogitOnGrid(a, b).data();
        }
    }
    return inRange;
}

void EstimateComplex(FastComplex& fx)
{
    TTAComplex& complex = *fx.X;
    complex.DF = std::max(0, static_cast<int>(complex.Components.size()) - 1);
    ComplexRawOnGrid(fx.ComponentGrids, fx.Raw);
    auto at = [&](double x) { return ComplexAt(fx, x); };
    const auto r = MaximumSearch(
        Fast, BoundedGrid{fx.Raw.data(), nullptr, [](int, int) { return false; }}, at, true);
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

    const long double resvar = complex.Resvar;
    // The relative likelihood l / ML that the limit function takes.
    auto ratioOf = [&](const Bounded& l) {
        return Bounded{l.V / fx.ML.V, (l.Rel + fx.ML.Rel) * Slack + 2 * U};
    };
    auto signOf = [&](const Bounded& l) { return LimitSign(ratioOf(l), resvar); };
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
    auto spanOf = [&](const Bounded& l) { return LimitSpan(ratioOf(l), resvar); };
    GridSpans spans;
    LimitFunction g{[&](int i) {
                        return spans(i, [&](int at) {
                            const double raw = fx.Raw[static_cast<std::size_t>(at)];
                            return raw > 1e-200 ? spanOf({raw, 0.0}) : Span{NAN, NAN};
                        });
                    },
                    [&](int cell) {
                        return complex.Resvar >= MinimumResvar
                                   ? ComplexCurvature(fx, cell) / complex.Resvar
                                   : HUGE_VAL;
                    },
                    [&](double x) { return spanOf(at(x)); }, sign};
    // 0.0: the relative likelihood does not cross the cut-off (an open limit).
    const Limits limits = LimitsAround(Fast, g, complex.MLA, 0.0, 0.0);
    complex.CILow = limits.Low;
    complex.CIHigh = limits.High;
    complex.SE = 1.0;
}

bool AnalyseFastOrThrow(TTransitionsAnalyseDataSet& ds, Workspace& w)
{
    if (ds.Model.Link != &LogitLink || ds.Complexes.empty() || !PhaseRangesValid(ds.Complexes))
        return false;
    std::size_t links = 0, components = 0;
    for (const TTAComplex& complex : ds.Complexes)
        for (const TTAComponent& c : complex.Components) {
            links += static_cast<std::size_t>(NeededTransitions(c));
            ++components;
        }
    ReserveLogitGrids(links);
    ReserveComponentEstimates(components);
    ComponentCurvatures.Reserve(components);
    w.Complexes.resize(ds.Complexes.size());
    for (std::size_t k = 0; k < ds.Complexes.size(); ++k) {
        if (!SetUpComplex(w.Complexes[k], ds.Complexes[k]))
            return false;
        EstimateComplex(w.Complexes[k]);
    }
    ds.DF = std::max(0, static_cast<int>(ds.Complexes.size()) - 1);

    if (!CombinedOnGrid(w)) {
        const std::size_t count = ds.Complexes.size();
        for (FastComplex& fx : w.Complexes)
            if (fx.UnitExponent || !FactorsOnGrid(fx))
                for (std::size_t i = 0; i < CurvePointCount; ++i) {
                    const Bounded f =
                        PowerOfRatio({fx.Raw[i], 0.0}, fx.ML, fx.Exponent, fx.UnitExponent);
                    fx.Factor[i] = f.V;
                    fx.FactorRel[i] = f.Rel;
                }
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
    }
    // exact: the complexes' likelihoods as the exact path has them (its
    // maxima stay bounded).
    auto combinedAt = [&](double x, bool exact = false) -> Bounded {
        const int i = GridIndex(x);
        if (i >= 0)
            return {w.Combined[static_cast<std::size_t>(i)],
                    w.CombinedRel[static_cast<std::size_t>(i)]};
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
    auto r = MaximumSearch(Fast, BoundedGrid{w.Combined.data(), w.CombinedRel.data(), sameInputs},
                           combinedAt);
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
    auto ratioOf = [&](const Bounded& l, const Bounded& wx, const Bounded& m) {
        return Bounded{l.V * wx.V / m.V, (l.Rel + wx.Rel + m.Rel) * Slack + 3 * U};
    };
    // Sign of the combined limit function at x, with weight and maximum m.
    auto limitSign = [&](auto&& weightAt, const Bounded& m, double x) {
        const Bounded wx = weightAt(x);
        try {
            return LimitSign(ratioOf(combinedAt(x), wx, m), R);
        } catch (const NotCertain&) {
            // Near the crossing: the complexes' likelihoods as the exact path has them.
            return LimitSign(ratioOf(combinedAt(x, true), wx, m), R);
        }
    };
    // The combined curve's bound on |(ln l)''| over a grid cell.
    std::array<double, CurvePointCount - 1> combinedCurvature;
    combinedCurvature.fill(-1.0); // not yet known
    auto curvatureAt = [&](int cell) {
        double& k = combinedCurvature[static_cast<std::size_t>(cell)];
        if (k < 0.0) {
            k = 0.0;
            for (FastComplex& fx : w.Complexes)
                k += fx.X->Resvar >= MinimumResvar ? ComplexCurvature(fx, cell) / fx.X->Resvar
                                                   : HUGE_VAL;
        }
        return k;
    };
    // The limits around the estimate mla of the combined curve (the unit
    // weight, gridWeight null) or the corrected one (the model's weight, whose
    // grid values are gridWeight), with maximum m. A limit that does not
    // cross ends at the grid bound of its side.
    auto limitsOf = [&](auto&& weightAt, const GridValues* gridWeight, const Bounded& m,
                        double mla) {
        const bool corrected = gridWeight != nullptr;
        GridSpans spans; // both limits of a curve have the same g
        LimitFunction g{
            [&](int i) {
                return spans(i, [&](int index) {
                    const std::size_t at = static_cast<std::size_t>(index);
                    const double wx = corrected ? (*gridWeight)[at] : 1.0;
                    return w.Combined[at] * wx > 1e-200
                               ? LimitSpan(
                                     ratioOf({w.Combined[at], w.CombinedRel[at]}, {wx, 0.0}, m), R)
                               : Span{NAN, NAN};
                });
            },
            [&](int cell) {
                if (!(ds.Resvar >= MinimumResvar))
                    return HUGE_VAL;
                const double k =
                    curvatureAt(cell) + (corrected ? WeightCurvature(ds.Model, cell) : 0.0);
                return k / ds.Resvar;
            },
            [&](double x) { return LimitSpan(ratioOf(combinedAt(x), weightAt(x), m), R); },
            [&](double x) { return limitSign(weightAt, m, x); }};
        return LimitsAround(Fast, g, mla, MinAge, MaxAge);
    };
    auto unitWeight = [](double) { return Bounded{1.0, 0.0}; };
    const Limits limits = limitsOf(unitWeight, nullptr, ml, ds.MLA);
    ds.CILow = limits.Low;
    ds.CIHigh = limits.High;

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
    auto sameWeightAndInputs = [&](int i, int j) {
        return weight[static_cast<std::size_t>(i)] == weight[static_cast<std::size_t>(j)] &&
               sameInputs(i, j);
    };
    r = MaximumSearch(Fast,
                      BoundedGrid{w.Corrected.data(), w.CorrectedRel.data(), sameWeightAndInputs},
                      correctedAt);
    ds.Hazard_MLA = r.Age;
    const Bounded hazardMax = r.Max;
    const Limits hazardLimits = limitsOf(weightAt, &weight, hazardMax, ds.Hazard_MLA);
    ds.Hazard_CILow = hazardLimits.Low;
    ds.Hazard_CIHigh = hazardLimits.High;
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
    // Kept per thread: its grids and vectors are set afresh by every record,
    // without being allocated and cleared for each.
    static thread_local Workspace workspace;
    try {
        return AnalyseFastOrThrow(DataSet, workspace);
    } catch (const NotCertain&) {
        return false;
    }
}

double ComponentCurvatureBound(const TTAComponent& Component, int Cell)
{
    const int needed = NeededTransitions(Component);
    ReserveLogitGrids(static_cast<std::size_t>(needed));
    FastComponent fc;
    fc.C = &Component;
    for (int t = 0; t < needed; ++t)
        fc.Links[t] = LogitOnGrid(Component.ParA[static_cast<std::size_t>(t)],
                                  Component.ParB[static_cast<std::size_t>(t)])
                          .data();
    return ComponentCurvature(fc, static_cast<std::size_t>(Cell));
}

double WeightCurvatureBound(const TAnalysisModel& Model, int Cell)
{
    return WeightCurvature(Model, Cell);
}

double ChiSquareDensityBound(int DF, double X)
{
    // One degree of freedom: e^(-x/2) / sqrt(2 pi x) <= 1 / sqrt(2 pi x); two:
    // e^(-x/2) / 2; more: below that.
    return DF == 1 ? 1.0 / std::sqrt(2 * M_PI * X) : 0.5;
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

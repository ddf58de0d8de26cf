#pragma once
// The searches of an analysis, written once over the arithmetic they run in:
// the maximum on the age grid refined by bisection, and the 95 % limits either
// side of an estimate. The exact path runs them in ExactArithmetic (its own
// double likelihoods, decisions as they always were); the fast path in an
// arithmetic of bounded doubles whose decisions are certain or throw, so both
// go to the same ages and end on the same bits. Internal to the engine.
//
// An arithmetic A provides:
//   A::Value                          a likelihood as it computes one
//   Value OnGrid(const Grid&, int i)  the value at grid point i of a grid
//   void RequireFirstHighest(const Grid&, int best)
//                                     that best is the first highest point
//   bool Greater(Value, Value)        a > b
//   bool ApartBeyondTolerance(Value, Value)
//                                     |a - b| > Tolerance
//   int Sign(G&, double x)            the sign of a limit function g at x
//   auto SignsInside(G&)              the signs of g inside a bisection's bracket,
//                                     as a function of x and the bracket's ends
// A grid has operator[] (the value the scan for the highest point compares).

#include "AnalysisKernel.h"
#include "EngineErrors.h"

#include <cmath>
#include <vector>

namespace vetra::kernel
{

template <class Value> struct Peak {
    double Age;
    Value Max;
    bool Refined; // false when the best grid age was 15 or 110
    int Best;     // index of the best grid point
};

// Bisection in the bracket of one grid step either side of grid point best
// (strictly inside the grid), on the difference of the two end values; the
// loop ends on that difference, not on the bracket's width. f gives the value
// at an age off the grid. ages, when given, receives every age evaluated, the
// estimate last.
template <class Arithmetic, class Grid, class F>
Peak<typename Arithmetic::Value> Refine(const Arithmetic& arithmetic, const Grid& grid, F&& f,
                                        int best, std::vector<double>* ages = nullptr)
{
    auto at = [&](double x) -> typename Arithmetic::Value {
        if (ages != nullptr)
            ages->push_back(x);
        const int i = GridIndex(x);
        return i >= 0 ? arithmetic.OnGrid(grid, i) : f(x);
    };
    const double bestAge = GridAge(best);
    double hi = bestAge + AgeStep;
    double lo = bestAge - AgeStep;
    auto fHi = at(hi);
    auto fLo = at(lo);
    for (int step = 0; step < MaxBisectionSteps && arithmetic.ApartBeyondTolerance(fHi, fLo);
         ++step) {
        const double mid = (hi + lo) / 2;
        if (arithmetic.Greater(fHi, fLo)) {
            lo = mid;
            fLo = at(mid);
        } else {
            hi = mid;
            fHi = at(mid);
        }
    }
    const double age = (hi + lo) / 2;
    return {age, at(age), true, best};
}

// The first highest grid point (ties keep the younger age), refined by
// Refine unless it is the grid's first or last.
template <class Arithmetic, class Grid, class F>
Peak<typename Arithmetic::Value> MaximumSearch(const Arithmetic& arithmetic, const Grid& grid,
                                               F&& f, bool checkBracket = false)
{
    int best = 0;
    for (int i = 1; i < CurvePointCount; ++i)
        if (grid[static_cast<std::size_t>(i)] > grid[static_cast<std::size_t>(best)])
            best = i;
    arithmetic.RequireFirstHighest(grid, best);
    const double bestAge = GridAge(best);
    if (bestAge == MinAge || bestAge == MaxAge)
        return {bestAge, arithmetic.OnGrid(grid, best), false, best};
    if (checkBracket && bestAge - AgeStep < MinAge && bestAge + AgeStep > MaxAge)
        throw EAssertionFailed("Bisection.Complex", AssertionAt::ComplexBracket);
    return Refine(arithmetic, grid, f, best);
}

// The age between a and b where the limit function g changes sign (b is the
// tracked end), by bisection to the tolerance; open when g has the same sign
// at both ends.
template <class Arithmetic, class G>
double LimitSearch(const Arithmetic& arithmetic, G& g, double a, double b, double open)
{
    const int signA = arithmetic.Sign(g, a);
    const int signB = arithmetic.Sign(g, b);
    if (signA != 0 && signA == signB)
        return open;
    auto signInside = arithmetic.SignsInside(g);
    for (int step = 0;
         step < MaxBisectionSteps && std::fabs(static_cast<long double>(a) - b) > Tolerance;
         ++step) {
        const double m = (a + b) / 2;
        if (signB != 0 && signInside(m, a, b) == signB)
            b = m;
        else
            a = m;
    }
    return (a + b) / 2;
}

struct Limits {
    double Low, High;
};

// The lower limit searched from the estimate mla towards 15 and the upper from
// 110 towards mla. An estimate at a grid bound has no limit on that side: it
// gets openLow or openHigh, which is also what a search that does not cross
// returns on its side.
template <class Arithmetic, class G>
Limits LimitsAround(const Arithmetic& arithmetic, G& g, double mla, double openLow, double openHigh)
{
    if (mla <= MinAge)
        return {openLow, LimitSearch(arithmetic, g, MaxAge, mla, openHigh)};
    const double low = LimitSearch(arithmetic, g, mla, MinAge, openLow);
    if (mla < MaxAge)
        return {low, LimitSearch(arithmetic, g, MaxAge, mla, openHigh)};
    return {low, openHigh};
}

inline int SignOf(long double g)
{
    return g > 0.0L ? 1 : (g < 0.0L ? -1 : 0);
}

// The exact path's arithmetic: likelihoods as double, their differences and
// the limit functions in long double. A limit function is a callable giving g
// at an age.
struct ExactArithmetic {
    using Value = double;
    static double OnGrid(const GridValues& grid, int i)
    {
        return grid[static_cast<std::size_t>(i)];
    }
    static void RequireFirstHighest(const GridValues&, int) {}
    static bool Greater(double a, double b) { return a > b; }
    static bool ApartBeyondTolerance(double a, double b)
    {
        return std::fabs(static_cast<long double>(a) - b) > Tolerance;
    }
    template <class G> static int Sign(G& g, double x) { return SignOf(g(x)); }
    template <class G> static auto SignsInside(G& g)
    {
        return [&g](double x, double, double) { return SignOf(g(x)); };
    }
};

} // namespace vetra::kernel

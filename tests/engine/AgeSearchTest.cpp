// The searches of an analysis in the exact path's arithmetic, on curves whose
// maximum and 95 % limits are known in closed form: a normal curve
// exp(-(x - mu)^2 / (2 s^2)) has its limits where (x - mu)^2 / (2 s^2) - ln ML
// reaches the cut-off.

#include "AgeSearch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vetra::kernel
{

namespace
{

constexpr double OpenLow = -1.0; // what a side without a limit gets
constexpr double OpenHigh = -2.0;

struct CurveCase {
    const char* Name;
    double Mu, S; // a normal curve; S = 0 is the flat curve 1
    double Age;
    bool Refined;
    double Low, High; // OpenLow, OpenHigh or the limit
};

// The age where the normal curve falls to exp(-CutOff) of its value at the
// estimate, on the side given by sign.
double NormalLimit(double mu, double s, double estimate, int sign)
{
    const double d2 = (estimate - mu) * (estimate - mu) + 2 * s * s * static_cast<double>(CutOff);
    return mu + sign * std::sqrt(d2);
}

const CurveCase Cases[] = {
    {"PeakInside", 40.1, 5.0, 40.1, true, NormalLimit(40.1, 5, 40.1, -1),
     NormalLimit(40.1, 5, 40.1, 1)},
    {"PeakBeforeFifteen", 10.0, 5.0, 15.0, false, OpenLow, NormalLimit(10, 5, 15, 1)},
    {"PeakAfterHundredTen", 120.0, 5.0, 110.0, false, NormalLimit(120, 5, 110, -1), OpenHigh},
    {"BroadCurveOpenAtFifteen", 20.0, 30.0, 20.0, true, OpenLow, NormalLimit(20, 30, 20, 1)},
    {"FlatCurveKeepsTheYoungestAgeAndNoLimits", 0.0, 0.0, 15.0, false, OpenLow, OpenHigh},
};

class Searches : public testing::TestWithParam<CurveCase>
{
};

TEST_P(Searches, FindTheMaximumAndLimitsOfTheCurve)
{
    const CurveCase& c = GetParam();
    auto f = [&](double x) {
        return c.S == 0.0 ? 1.0 : std::exp(-(x - c.Mu) * (x - c.Mu) / (2 * c.S * c.S));
    };
    GridValues grid;
    for (int i = 0; i < CurvePointCount; ++i)
        grid[static_cast<std::size_t>(i)] = f(GridAge(i));

    const Peak<double> peak = MaximumSearch(ExactArithmetic{}, grid, f);
    EXPECT_NEAR(peak.Age, c.Age, 0.02);
    EXPECT_EQ(peak.Refined, c.Refined);
    EXPECT_DOUBLE_EQ(peak.Max, f(peak.Age));

    auto g = [&](double x) -> long double {
        return -std::log(static_cast<long double>(f(x)) / peak.Max) - CutOff;
    };
    const Limits limits = LimitsAround(ExactArithmetic{}, g, peak.Age, OpenLow, OpenHigh);
    EXPECT_NEAR(limits.Low, c.Low, 1e-5);
    EXPECT_NEAR(limits.High, c.High, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Curves, Searches, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<CurveCase>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace

} // namespace vetra::kernel

// Chi-square tail probability, log-gamma and the incomplete gamma function.

#include "ChiSq.h"
#include "EngineErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vetra {

namespace
{

struct TailCase {
    const char* Name;
    double DF;
    double Chi2;
    double Expected;
    double Tolerance;
};

// A failing row names its case instead of dumping the struct's bytes.
void PrintTo(const TailCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ChiSquareTail : public testing::TestWithParam<TailCase>
{
};

TEST_P(ChiSquareTail, MatchesTheReferenceValue)
{
    const TailCase& c = GetParam();
    EXPECT_NEAR(ChiSquareP(c.DF, c.Chi2), c.Expected, c.Tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ChiSquareTail,
    testing::Values(TailCase{"DF2_is_exp_of_minus_half_chi2", 2, 2, 0.367879, 5e-7},
                    TailCase{"DF1_95_percent_point", 1, 3.8416, 0.05, 5e-5},
                    TailCase{"DF3_95_percent_point", 3, 7.815, 0.05, 5e-5},
                    TailCase{"DF6_95_percent_point", 6, 12.592, 0.05, 5e-5},
                    TailCase{"DF4_chi2_1_series", 4, 1, 0.909796, 5e-7},
                    TailCase{"DF10_chi2_30_continued_fraction", 10, 30, 0.000857, 5e-7},
                    TailCase{"DF1_large_chi2", 1, 50, 1.5375e-12, 1e-15}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ChiSquareTail, ZeroStatisticGivesExactlyOne)
{
    for (double df : {1.0, 2.0, 3.0, 7.0, 20.0})
        EXPECT_EQ(ChiSquareP(df, 0.0), 1.0) << "DF " << df;
}

TEST(ChiSquareTail, IllegalInputIsAnAssertion)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double cases[][2] = {{0, 1}, {-1, 1}, {1, -0.5}, {nan, 1}, {1, nan}};
    for (const auto& c : cases) {
        try {
            ChiSquareP(c[0], c[1]);
            ADD_FAILURE() << "no error for DF " << c[0] << ", Chi2 " << c[1];
        } catch (const EAssertionFailed& e) {
            EXPECT_STREQ(e.what(), "Chi2 called by illegal input (ChiSq, line 92)");
            EXPECT_EQ(e.Unit, "ChiSq");
            EXPECT_EQ(e.Line, 92);
        }
    }
}

TEST(LnGamma, ReferenceValuesInEachRange)
{
    struct {
        double X, Expected, Tolerance;
    } cases[] = {
        {0.5, 0.572365, 5e-7},       // below 1: reduced through Gamma(1 + x) / x
        {1.0, 0.0, 1e-9},            // polynomial at z = 0
        {1.5, -0.120782, 5e-7},      // between 1 and 2
        {5.0, std::log(24.0), 5e-7}, // reduced by recurrence
        {15.0, 25.191221, 5e-6},     // last polynomial argument
        {16.0, 27.899271, 5e-7},     // Stirling's series
        {20.0, 39.339884, 5e-7},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(LnGamma(c.X), c.Expected, c.Tolerance) << "x = " << c.X;
}

TEST(LnGamma, TinyArgumentsGiveMinusLogX)
{
    for (double x : {1e-11, 3e-15, 1e-300})
        EXPECT_DOUBLE_EQ(LnGamma(x), -std::log(x)) << x;
}

TEST(IncompleteGammaP, EdgesAndClosedForms)
{
    EXPECT_EQ(IncompleteGammaP(2.5, 0.0, LnGamma(2.5)), 0.0);
    EXPECT_EQ(IncompleteGammaP(2.5, -1.0, LnGamma(2.5)), 0.0);
    // P(1, x) = 1 - exp(-x), on both sides of the series / fraction switch.
    for (double x : {0.3, 0.9, 1.5, 4.0, 12.0})
        EXPECT_NEAR(IncompleteGammaP(1.0, x, LnGamma(1.0)), 1.0 - std::exp(-x), 1e-8) << x;
}

} // namespace

} // namespace vetra

namespace vetra
{

// An infinite statistic (a maximum likelihood of exactly 0) keeps the NaN that
// stored results already hold; an expansion that does not settle within its
// cap is an error naming it, never an unsettled value.
TEST(ChiSquareTail, InfiniteStatisticIsNaNAndUnsettledExpansionsAreErrors)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (double df : {1.0, 2.0, 7.0})
        EXPECT_TRUE(std::isnan(ChiSquareP(df, inf))) << df;

    struct Case {
        const char* name;
        double df;
        double chi2;
        const char* expansion;
    };
    const Case unsettled[] = {
        {"continued fraction", 2e15, 2e15, "continued fraction"},
        {"series", 2e12, 1.999998e12, "series"},
    };
    for (const Case& c : unsettled) {
        try {
            ChiSquareP(c.df, c.chi2);
            ADD_FAILURE() << c.name << ": a value";
        } catch (const EChiSquareNotConverged& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("the ") + c.expansion),
                      std::string::npos)
                << e.what();
        }
    }
    // Large but ordinary arguments still settle.
    EXPECT_NEAR(ChiSquareP(2000.0, 2000.0), 0.4958, 1e-3);
    EXPECT_NEAR(ChiSquareP(200.0, 400.0), 0.0, 1e-12);
}

} // namespace vetra

// Goodness of fit on synthetic cemeteries: the smoothed non-parametric
// distribution finds the truth's shape, and the test of a model against its
// age classes set free passes the true model and fails a wrong one.

#include "DemographyGoodness.h"
#include "DemographySamples.h"

#include <gtest/gtest.h>

using namespace vetra;

namespace
{

const MortalityModel TrueGM{MortalityKind::GompertzMakeham, {0.004, 0.07, 0.012}};
// Heavy deaths of the young on top of a Gompertz-Makeham.
const MortalityModel TrueSiler{MortalityKind::Siler, {0.002, 0.08, 0.004, 0.08, 0.25}};

// The share of deaths below age under grid masses.
double below(const std::vector<double>& masses, double age)
{
    double s = 0;
    // The comparison is strict: with the grid starting at 15 in steps of 0.25, an age of 20 sums
    // points 0 to 19 and leaves out the point at 20. Nothing bounds j, so age must not lie above
    // the last grid age, 110.
    for (int j = 0; DemographyGridAge(j) < age; ++j)
        s += masses[std::size_t(j)];
    return s;
}

} // namespace

TEST(DemographyGoodness, NonParametricEstimateFollowsTheTruth)
{
    // Noise of 3 years, half the default, keeps more of the Siler shape visible in the curves.
    const LikelihoodCurves curves = GaussianCurves(TrueSiler, 1000, 41, 3.0);
    const NonParametricEstimate e = NonParametricMasses(curves);
    ASSERT_EQ(e.Masses.size(), std::size_t(DemographyGridPoints));
    EXPECT_TRUE(e.Converged) << e.Iterations;
    double total = 0;
    for (double m : e.Masses) {
        EXPECT_GE(m, 0.0);
        total += m;
    }
    EXPECT_NEAR(total, 1.0, 1e-9);
    const std::vector<double> truth = TrueSiler.GridMasses();
    // Shares below an age are compared, not single masses: grid points lie a quarter of a year
    // apart, far closer than noise of 3 years can tell apart.
    for (double age : {20.0, 30.0, 45.0, 60.0, 75.0, 90.0})
        EXPECT_NEAR(below(e.Masses, age), below(truth, age), 0.04) << age;
    // The reported likelihood must belong to the masses returned, not to those of another
    // iteration.
    EXPECT_NEAR(e.LogLikelihood, MarginalLogLikelihood(curves, e.Masses), 1e-9);
    // Without curves the result is empty, not a flat distribution.
    EXPECT_TRUE(NonParametricMasses(LikelihoodCurves()).Masses.empty());
}

// Rejected states both outcomes at once: whether P falls below 0.05 and whether a warning is
// given.
struct GoodnessCase {
    const char* Name;
    MortalityModel Truth;
    MortalityKind Fitted;
    bool Rejected;
};

class GoodnessOfFitTest : public ::testing::TestWithParam<GoodnessCase>
{
};

TEST_P(GoodnessOfFitTest, TrueModelPassesAndAWrongOneIsWarnedOf)
{
    const GoodnessCase& c = GetParam();
    // The seed is the same for every case, so the two cases with the Siler truth see identical
    // curves and differ only in the model fitted to them.
    const LikelihoodCurves curves = GaussianCurves(c.Truth, 600, 43);
    const MortalityFit fit = FitMortality(curves, c.Fitted);
    ASSERT_TRUE(fit.Converged) << fit.Problem;
    const auto test = TestGoodnessOfFit(curves, fit);
    ASSERT_TRUE(test.has_value());
    const std::size_t classes = test->ModelShares.size();
    EXPECT_EQ(classes, 8u);
    EXPECT_EQ(test->Edges.size(), classes + 1);
    EXPECT_EQ(test->Edges.front(), 15.0);
    EXPECT_EQ(test->Edges.back(), 110.0);
    // One degree goes to the shares summing to 1 and one to each fitted parameter: 8 - 1 - 3 = 4
    // for Gompertz-Makeham, 8 - 1 - 5 = 2 for Siler.
    EXPECT_EQ(test->DegreesOfFreedom, int(classes) - 1 - int(fit.Model.Theta.size()));
    // The classes hold nearly equal shares under the fitted model, with eight of them 0.125 each,
    // give or take 0.02.
    for (double share : test->ModelShares)
        EXPECT_NEAR(share, 1.0 / classes, 0.02);
    EXPECT_GE(test->Statistic, 0.0);
    const auto warning = GoodnessOfFitWarning(*test, c.Fitted);
    EXPECT_EQ(test->P < 0.05, c.Rejected) << test->Statistic << ", p " << test->P;
    EXPECT_EQ(warning.has_value(), c.Rejected);
    if (warning) {
        // Searching backwards from position 0 can match only at the start, so this checks the
        // beginning of the warning and leaves its remaining words free.
        EXPECT_EQ(warning->rfind(MortalityName(c.Fitted) + " and the cemetery's own", 0), 0u)
            << *warning;
    }
}

INSTANTIATE_TEST_SUITE_P(Demography, GoodnessOfFitTest,
                         ::testing::Values(GoodnessCase{"GompertzMakehamOfItself", TrueGM,
                                                        MortalityKind::GompertzMakeham, false},
                                           GoodnessCase{"GompertzMakehamOfSiler", TrueSiler,
                                                        MortalityKind::GompertzMakeham, true},
                                           GoodnessCase{"SilerOfItself", TrueSiler,
                                                        MortalityKind::Siler, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// With 25 skeletons the classes shrink to four, and Gompertz has two parameters: 4 - 1 - 2 = 1.
TEST(DemographyGoodness, SmallSampleKeepsOneDegreeOfFreedom)
{
    const LikelihoodCurves curves = GaussianCurves(TrueGM, 25, 44);
    const MortalityFit fit = FitMortality(curves, MortalityKind::Gompertz);
    ASSERT_TRUE(fit.Converged) << fit.Problem;
    const auto test = TestGoodnessOfFit(curves, fit);
    ASSERT_TRUE(test.has_value());
    EXPECT_EQ(test->ModelShares.size(), 4u);
    EXPECT_EQ(test->DegreesOfFreedom, 1);
    // Only the flag differs from the fit that was tested above, so the flag alone must be what
    // withholds the test.
    MortalityFit unsettled = fit;
    unsettled.Converged = false;
    EXPECT_FALSE(TestGoodnessOfFit(curves, unsettled).has_value());
}

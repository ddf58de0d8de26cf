// Model comparison on simulated cemeteries: the weights and criteria of the
// converged fits, and likelihood-ratio tests whose size is about right under
// the null (a Gompertz cemetery tested against Gompertz-Makeham) and which
// find a Makeham term that is there.

#include "ModelComparison.h"

#include "DemographyFit.h"
#include "DemographySamples.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vetra;

TEST(ModelComparison, CriteriaAndWeightsOfTheConvergedFits)
{
    const MortalityModel truth{MortalityKind::GompertzMakeham, {0.004, 0.07, 0.012}};
    const LikelihoodCurves curves = GaussianCurves(truth, 600, 5);
    std::vector<MortalityFit> fits;
    for (MortalityKind kind : {MortalityKind::Gompertz, MortalityKind::GompertzMakeham})
        fits.push_back(FitMortality(curves, kind));
    ASSERT_TRUE(fits[0].Converged && fits[1].Converged);
    const ModelComparison c = CompareModels(fits, curves.Count());
    ASSERT_EQ(c.Scores.size(), 2u);
    EXPECT_NEAR(c.Scores[0].Bic, -2 * fits[0].LogLikelihood + 2 * std::log(600.0), 1e-9);
    EXPECT_NEAR(c.Scores[1].Bic, -2 * fits[1].LogLikelihood + 3 * std::log(600.0), 1e-9);
    EXPECT_NEAR(c.Scores[0].AkaikeWeight + c.Scores[1].AkaikeWeight, 1.0, 1e-12);
    EXPECT_NEAR(c.Scores[0].AkaikeWeight / c.Scores[1].AkaikeWeight,
                std::exp((fits[1].Aic - fits[0].Aic) / 2), 1e-9);
    ASSERT_EQ(c.Tests.size(), 1u);
    EXPECT_EQ(c.Tests[0].Smaller, MortalityKind::Gompertz);
    EXPECT_EQ(c.Tests[0].Larger, MortalityKind::GompertzMakeham);
    EXPECT_NEAR(c.Tests[0].Statistic, 2 * (fits[1].LogLikelihood - fits[0].LogLikelihood), 1e-9);
    EXPECT_EQ(c.Tests[0].P,
              NestedLikelihoodRatioP(MortalityKind::Gompertz, MortalityKind::GompertzMakeham,
                                     c.Tests[0].Statistic));
    EXPECT_NE(c.Tests[0].Reference.find("chi-square 0 and chi-square 1"), std::string::npos);
}

TEST(ModelComparison, TestSizeUnderTheNullIsAboutRight)
{
    // Gompertz cemeteries: c = 0 lies on the boundary, so about half of the
    // statistics are 0 (p = 1) and p < 0.05 about one time in twenty.
    // build/tools/demography_lr_size runs the same on as many as asked.
    const MortalityModel truth{MortalityKind::Gompertz, {0.01, 0.06}};
    int small = 0, atZero = 0;
    const int cemeteries = 16;
    for (int s = 0; s < cemeteries; ++s) {
        const LikelihoodCurves curves = GaussianCurves(truth, 250, 100 + s);
        const std::vector<MortalityFit> fits = {
            FitMortality(curves, MortalityKind::Gompertz),
            FitMortality(curves, MortalityKind::GompertzMakeham)};
        const ModelComparison c = CompareModels(fits, curves.Count());
        ASSERT_EQ(c.Tests.size(), 1u) << "cemetery " << s << ": " << fits[1].Problem;
        const LikelihoodRatioTest& t = c.Tests[0];
        EXPECT_GE(t.Statistic, 0.0);
        EXPECT_GT(t.P, 0.0);
        EXPECT_LE(t.P, 1.0);
        small += t.P < 0.05 ? 1 : 0;
        atZero += t.Statistic == 0.0 ? 1 : 0;
    }
    EXPECT_LE(small, 4);  // 0.8 expected; 5 or more has probability 0.001
    EXPECT_GE(atZero, 3); // 8 expected
    EXPECT_LE(atZero, 13);
}

struct MixtureCase {
    const char* Name;
    MortalityKind Smaller, Larger;
    double Statistic, P;
};

class NestedMixtures : public ::testing::TestWithParam<MixtureCase>
{
};

TEST_P(NestedMixtures, PValueOfTheBoundaryMixture)
{
    const MixtureCase& c = GetParam();
    EXPECT_NEAR(NestedLikelihoodRatioP(c.Smaller, c.Larger, c.Statistic), c.P, 1e-6);
}

// Chi-square 1 exceeds 2.705543 with probability 0.1 and 3.841459 with 0.05;
// chi-square 2 exceeds x with probability exp(-x / 2).
INSTANTIATE_TEST_SUITE_P(
    Demography, NestedMixtures,
    ::testing::Values(
        MixtureCase{"MakehamAtZero", MortalityKind::Gompertz, MortalityKind::GompertzMakeham, 0.0,
                    1.0},
        MixtureCase{"MakehamHalfOfChiSquare1", MortalityKind::Gompertz,
                    MortalityKind::GompertzMakeham, 2.705543, 0.05},
        MixtureCase{"MakehamFivePercentPoint", MortalityKind::Gompertz,
                    MortalityKind::GompertzMakeham, 3.841459, 0.025},
        MixtureCase{"SilerAtZero", MortalityKind::GompertzMakeham, MortalityKind::Siler, 0.0, 1.0},
        MixtureCase{"SilerMixtureOf1And2", MortalityKind::GompertzMakeham, MortalityKind::Siler,
                    3.841459, 0.025 + 0.5 * std::exp(-3.841459 / 2)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ModelComparison, PairThatIsNotNestedByOneStepIsRefused)
{
    EXPECT_THROW(NestedLikelihoodRatioP(MortalityKind::Siler, MortalityKind::Gompertz, 1.0),
                 std::invalid_argument);
    EXPECT_THROW(NestedLikelihoodRatioP(MortalityKind::Gompertz, MortalityKind::Siler, 1.0),
                 std::invalid_argument);
}

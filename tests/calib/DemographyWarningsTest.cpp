// The warnings printed beside a demography's numbers: a small sample, and
// posteriors piled up at an end of the age grid (a cemetery of the old).

#include "DemographyWarnings.h"

#include "DemographyFit.h"
#include "DemographySamples.h"

#include <gtest/gtest.h>

using namespace vetra;

// A row of the table for SmallSampleWarning; Name also becomes the suffix of the generated test's
// name, so it must be unique and hold only characters that gtest accepts.
struct SampleSizeCase {
    const char* Name;
    int Skeletons;
    const char* Expected; // the start of the warning; nullptr: none
};

class SmallSamples : public ::testing::TestWithParam<SampleSizeCase>
{
};

TEST_P(SmallSamples, WarnBelowThirtySkeletons)
{
    const SampleSizeCase& c = GetParam();
    const std::optional<std::string> warning = SmallSampleWarning(c.Skeletons);
    // A null Expected selects the silent branch, and its return keeps the dereferences below from
    // an empty optional. The streamed *warning is evaluated only if the expectation fails, which
    // is when a value exists.
    if (c.Expected == nullptr) {
        EXPECT_FALSE(warning.has_value()) << *warning;
        return;
    }
    ASSERT_TRUE(warning.has_value());
    // rfind from position 0 can match only at index 0, so this is a starts-with test. Because the
    // expected text runs on past the noun, it also pins "1 skeleton" against "2 skeletons".
    EXPECT_EQ(warning->rfind(c.Expected, 0), 0u) << *warning;
    EXPECT_NE(warning->find("likely too narrow"), std::string::npos) << *warning;
}

// 29 and 30 sit on either side of the threshold: 29 still warns, 30 does not.
INSTANTIATE_TEST_SUITE_P(
    Demography, SmallSamples,
    ::testing::Values(SampleSizeCase{"One", 1, "only 1 skeleton (fewer than 30)"},
                      SampleSizeCase{"Two", 2, "only 2 skeletons (fewer than 30)"},
                      SampleSizeCase{"TwentyNine", 29, "only 29 skeletons (fewer than 30)"},
                      SampleSizeCase{"Thirty", 30, nullptr},
                      SampleSizeCase{"Thousand", 1000, nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

struct EdgeCase {
    const char* Name;
    std::vector<double> Modes;
    const char* Expected; // a part of the warning; nullptr: none
};

class GridEdges : public ::testing::TestWithParam<EdgeCase>
{
};

TEST_P(GridEdges, WarnWhenMostModesLieNearAnEnd)
{
    const EdgeCase& c = GetParam();
    const std::optional<std::string> warning = GridEdgeWarning(c.Modes);
    if (c.Expected == nullptr) {
        EXPECT_FALSE(warning.has_value()) << *warning;
        return;
    }
    ASSERT_TRUE(warning.has_value());
    EXPECT_NE(warning->find(c.Expected), std::string::npos) << *warning;
    EXPECT_NE(warning->find("less reliable"), std::string::npos) << *warning;
}

// The limits are inclusive, and exactly half is not enough. In Spread, 20.5 is 5.5 years above 15
// and 104.9 is 5.1 below 110, so neither counts. In HalfOldIsNotMost, 105 and 106 make 2 of 4, so
// no warning. In MostOld, 105 itself counts, giving 3 of 4; in MostYoung, 20 does, giving 4 of 5.
INSTANTIATE_TEST_SUITE_P(
    Demography, GridEdges,
    ::testing::Values(EdgeCase{"NoSkeletons", {}, nullptr},
                      EdgeCase{"Spread", {20.5, 35, 50, 65, 80, 95, 104.9}, nullptr},
                      EdgeCase{"HalfOldIsNotMost", {105, 106, 50, 60}, nullptr},
                      EdgeCase{"MostOld",
                               {105, 109.75, 110, 60},
                               "3 of 4 skeletons have their posterior mode "
                               "within 5 years of 110"},
                      EdgeCase{"MostYoung",
                               {15, 20, 17.5, 80, 19},
                               "4 of 5 skeletons have their posterior "
                               "mode within 5 years of 15"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DemographyWarnings, CemeteryOfTheOldWarnsAndAnOrdinaryOneDoesNot)
{
    // Posterior modes under the model the skeletons died by.
    const auto modes = [](const MortalityModel& model) {
        const LikelihoodCurves curves = GaussianCurves(model, 200, 21, 8.0);
        // The masses depend on the model alone, so they are computed once and serve as the age
        // weights for each row's posterior.
        const std::vector<double> masses = model.GridMasses();
        std::vector<double> m;
        for (int i = 0; i < curves.Count(); ++i)
            m.push_back(SkeletonPosterior(curves.Row(i).data(), masses).Mode);
        return m;
    };
    // Hardly anyone dies before 95, two in three after 105.
    const MortalityModel old{MortalityKind::Gompertz, {1.7e-13, 0.3}};
    // Checks the premise first: fewer than 5 % of deaths come before 95. If the parameters stopped
    // giving such an old cemetery, the test would stop here and not blame the warning.
    ASSERT_GT(old.Quantile(0.05), 95.0);
    const std::optional<std::string> warning = GridEdgeWarning(modes(old));
    ASSERT_TRUE(warning.has_value());
    EXPECT_NE(warning->find("within 5 years of 110"), std::string::npos) << *warning;
    const MortalityModel ordinary{MortalityKind::GompertzMakeham, {0.004, 0.07, 0.012}};
    EXPECT_FALSE(GridEdgeWarning(modes(ordinary)).has_value());
}

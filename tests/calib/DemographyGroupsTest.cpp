// Groups of a synthetic cemetery: one model for all holds when the groups
// share a distribution and fails when they do not; a group too small to fit
// is named instead of tested.

#include "DemographyGroups.h"
#include "DemographySamples.h"

#include <gtest/gtest.h>

using namespace vetra;

namespace
{

// The curves of two groups, "F" then "M", drawn from their own models.
LikelihoodCurves TwoGroups(const MortalityModel& f, const MortalityModel& m, int n,
                           std::vector<std::string>& group)
{
    const LikelihoodCurves a = GaussianCurves(f, n, 51), b = GaussianCurves(m, n, 52);
    LikelihoodCurves all;
    for (const LikelihoodCurves* c : {&a, &b})
        for (int i = 0; i < c->Count(); ++i) {
            all.Add(c->Row(i).data());
            group.push_back(c == &a ? "F" : "M");
        }
    return all;
}

} // namespace

struct GroupCase {
    const char* Name;
    MortalityModel Other;
    bool Rejected;
};

class GroupComparisons : public ::testing::TestWithParam<GroupCase>
{
};

TEST_P(GroupComparisons, OneModelForAllHoldsOnlyWhenTheGroupsShareIt)
{
    const MortalityModel first{MortalityKind::Gompertz, {0.01, 0.05}};
    std::vector<std::string> group;
    const LikelihoodCurves curves = TwoGroups(first, GetParam().Other, 300, group);
    const MortalityFit pooled = FitMortality(curves, MortalityKind::Gompertz);
    ASSERT_TRUE(pooled.Converged) << pooled.Problem;
    const GroupComparison c = CompareGroups(curves, group, pooled);
    ASSERT_TRUE(c.Tested) << c.Problem;
    ASSERT_EQ(c.Groups.size(), 2u);
    EXPECT_EQ(c.Groups[0].Group, "F");
    EXPECT_EQ(c.Groups[1].Skeletons, 300);
    EXPECT_EQ(c.DegreesOfFreedom, 2);
    EXPECT_NEAR(
        c.Statistic,
        2 * (c.Groups[0].Fit.LogLikelihood + c.Groups[1].Fit.LogLikelihood - pooled.LogLikelihood),
        1e-9);
    EXPECT_EQ(c.P < 0.05, GetParam().Rejected) << c.Statistic << ", p " << c.P;
}

INSTANTIATE_TEST_SUITE_P(
    Demography, GroupComparisons,
    ::testing::Values(GroupCase{"Same", {MortalityKind::Gompertz, {0.01, 0.05}}, false},
                      GroupCase{"Older", {MortalityKind::Gompertz, {0.003, 0.07}}, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DemographyGroups, GroupTooSmallToFitIsNamed)
{
    const MortalityModel model{MortalityKind::Gompertz, {0.01, 0.05}};
    std::vector<std::string> group;
    LikelihoodCurves curves = TwoGroups(model, model, 200, group);
    // One skeleton of a third group.
    curves.Add(curves.Row(0).data());
    group.push_back("X");
    const MortalityFit pooled = FitMortality(curves, MortalityKind::Gompertz);
    const GroupComparison c = CompareGroups(curves, group, pooled);
    EXPECT_FALSE(c.Tested);
    EXPECT_EQ(c.Problem, "X has 1 skeleton, too few to fit apart (fewer than 10)");
    std::vector<std::string> one(std::size_t(curves.Count()), "F");
    EXPECT_EQ(CompareGroups(curves, one, pooled).Problem, "only one group");
}

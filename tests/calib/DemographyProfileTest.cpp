// Profile-likelihood intervals on small synthetic cemeteries: each end lies
// where the profile has fallen by 1.92, checked by maximising over the other
// parameters directly; the intervals hold the estimate.

#include "DemographyProfile.h"
#include "DemographySamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace vetra;

struct ProfileCase {
    const char* Name;
    MortalityModel Truth;
    std::uint64_t Seed;
};

class ProfileIntervalsOf50 : public ::testing::TestWithParam<ProfileCase>
{
};

TEST_P(ProfileIntervalsOf50, HoldTheEstimateAndEndWhereTheProfileFalls)
{
    const ProfileCase& c = GetParam();
    const LikelihoodCurves curves = GaussianCurves(c.Truth, 50, c.Seed);
    const MortalityFit fit = FitMortality(curves, c.Truth.Kind);
    ASSERT_TRUE(fit.Converged) << fit.Problem;
    const ProfileIntervals profile = ProfileLikelihoodIntervals(curves, fit);
    const std::size_t k = fit.Model.Theta.size();
    ASSERT_EQ(profile.Theta.size(), k);
    for (std::size_t p = 0; p < k; ++p) {
        const ProfileInterval& i = profile.Theta[p];
        ASSERT_TRUE(i.Found) << p;
        EXPECT_LT(i.Low.Value, fit.Model.Theta[p]) << p;
        EXPECT_GT(i.High.Value, fit.Model.Theta[p]) << p;
        // The profile at each closed end: the others maximised with the
        // parameter held there.
        for (const ProfileEnd* end : {&i.Low, &i.High}) {
            if (end->Open)
                continue;
            const auto held = [&](const std::vector<double>& z) {
                std::vector<double> x;
                for (std::size_t q = 0, r = 0; q < k; ++q)
                    x.push_back(q == p ? std::log(end->Value) : z[r++]);
                return NegativeLogLikelihoodAt(curves, fit.Model.Kind, 0.0, x);
            };
            // From the fit's values and a spread around them (far along a
            // ridge the others may lie far from the fit's).
            double best = std::numeric_limits<double>::infinity();
            for (int spread = 0; spread < (k == 2 ? 3 : 9); ++spread) {
                std::vector<double> start;
                for (std::size_t q = 0, r = 0; q < k; ++q)
                    if (q != p)
                        start.push_back(std::log(fit.Model.Theta[q]) +
                                        2.0 * ((r++ == 0 ? spread % 3 : spread / 3) - 1));
                best = std::min(best, MinimiseNear(held, start).F);
            }
            EXPECT_NEAR(fit.LogLikelihood + best, 1.9207, 0.02) << p << " at " << end->Value;
        }
    }
    const ProfileInterval& mean = profile.MeanAge;
    ASSERT_TRUE(mean.Found);
    EXPECT_FALSE(mean.Low.Open);
    EXPECT_FALSE(mean.High.Open);
    EXPECT_LT(mean.Low.Value, fit.MeanAge);
    EXPECT_GT(mean.High.Value, fit.MeanAge);
    // The mean age's profile is nearly quadratic: close to the Wald interval.
    EXPECT_NEAR(mean.Low.Value, fit.MeanAgeInterval.Low, 0.5);
    EXPECT_NEAR(mean.High.Value, fit.MeanAgeInterval.High, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Demography, ProfileIntervalsOf50,
    ::testing::Values(
        ProfileCase{"Gompertz", {MortalityKind::Gompertz, {0.01, 0.05}}, 31},
        ProfileCase{"GompertzMakeham", {MortalityKind::GompertzMakeham, {0.004, 0.07, 0.012}}, 30}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DemographyProfile, FitThatDidNotConvergeHasNone)
{
    MortalityFit fit;
    fit.Model = {MortalityKind::Gompertz, {0.01, 0.05}};
    EXPECT_TRUE(ProfileLikelihoodIntervals(LikelihoodCurves(), fit).Theta.empty());
}

// The bands of the fitted hazard, survivorship and density: the delta method
// against draws from the same normal approximation, the bootstrap's
// percentiles, the edges where a band must close.

#include "DemographyBands.h"
#include "DemographySamples.h"

#include <gtest/gtest.h>

using namespace vetra;

namespace
{

const MortalityModel TrueGM{MortalityKind::GompertzMakeham, {0.004, 0.07, 0.012}};

const MortalityFit& FittedGM()
{
    static const MortalityFit fit =
        FitMortality(GaussianCurves(TrueGM, 400, 11), MortalityKind::GompertzMakeham);
    return fit;
}

} // namespace

struct BandCase {
    const char* Name;
    MortalityFunction Function;
};

class InformationBands : public ::testing::TestWithParam<BandCase>
{
};

TEST_P(InformationBands, DeltaMethodAgreesWithDrawsFromTheInformation)
{
    // Where the likelihood is close to normal on log theta (a Gompertz of
    // 400); for a poorly determined Makeham term the draws' tails run far
    // beyond the linearised band.
    const MortalityFit fit = FitMortality(
        GaussianCurves({MortalityKind::Gompertz, {0.01, 0.05}}, 400, 22), MortalityKind::Gompertz);
    ASSERT_TRUE(fit.Converged) << fit.Problem;
    // Not in the old ages' tails, where the nonlinearity shows.
    const std::vector<double> ages = {20, 35, 50, 65};
    const MortalityFunction f = GetParam().Function;
    const std::vector<Interval> delta = InformationBand(fit, f, ages);
    const std::vector<Interval> drawn = PercentileBand(DrawFromInformation(fit, 4000, 3), f, ages);
    const std::vector<double> centre = MortalityFunctionValues(fit.Model, f, ages);
    ASSERT_EQ(delta.size(), ages.size());
    for (std::size_t i = 0; i < ages.size(); ++i) {
        EXPECT_LT(delta[i].Low, centre[i]) << ages[i];
        EXPECT_GT(delta[i].High, centre[i]) << ages[i];
        // The same normal approximation, linearised: the edges agree to
        // about a tenth of the band's width.
        const double width = drawn[i].High - drawn[i].Low;
        EXPECT_NEAR(delta[i].Low, drawn[i].Low, 0.12 * width) << ages[i];
        EXPECT_NEAR(delta[i].High, drawn[i].High, 0.12 * width) << ages[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Demography, InformationBands,
                         ::testing::Values(BandCase{"Hazard", MortalityFunction::Hazard},
                                           BandCase{"Survival", MortalityFunction::Survival},
                                           BandCase{"Density", MortalityFunction::Density}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(DemographyBands, SurvivorshipBandClosesAt15AndStaysInsideZeroAndOne)
{
    const MortalityFit& fit = FittedGM();
    ASSERT_TRUE(fit.Converged) << fit.Problem;
    const std::vector<double> ages = DemographyGridAges();
    const std::vector<Interval> band = InformationBand(fit, MortalityFunction::Survival, ages);
    ASSERT_EQ(band.size(), ages.size());
    EXPECT_EQ(band.front().Low, 1.0);
    EXPECT_EQ(band.front().High, 1.0);
    for (std::size_t i = 1; i < ages.size(); ++i) {
        EXPECT_GT(band[i].Low, 0.0) << ages[i];
        EXPECT_LT(band[i].High, 1.0) << ages[i];
    }
    // The hazard's band is positive however wide.
    for (const Interval& i : InformationBand(fit, MortalityFunction::Hazard, ages))
        EXPECT_GT(i.Low, 0.0);
}

TEST(DemographyBands, FittedCurvesTakeTheBootstrapWhenItHasTwentyFits)
{
    const MortalityFit& fit = FittedGM();
    const std::vector<double> ages = WholeYearAges();
    ASSERT_EQ(ages.size(), 96u);
    const MortalityCurves information = FittedCurves(fit, ages);
    EXPECT_EQ(information.BandSource, "observed information, delta method");
    std::vector<MortalityModel> boot = DrawFromInformation(fit, 19, 5);
    EXPECT_EQ(FittedCurves(fit, ages, boot).BandSource, information.BandSource);
    boot = DrawFromInformation(fit, 200, 5);
    const MortalityCurves booted = FittedCurves(fit, ages, boot);
    EXPECT_EQ(booted.BandSource, "parametric bootstrap");
    EXPECT_EQ(booted.DensityBand[30].Low,
              PercentileBand(boot, MortalityFunction::Density, {45.0})[0].Low);
    // A fit without information has no band.
    MortalityFit unsettled = fit;
    unsettled.Covariance.clear();
    const MortalityCurves none = FittedCurves(unsettled, ages);
    EXPECT_TRUE(none.HazardBand.empty());
    EXPECT_TRUE(none.BandSource.empty());
    EXPECT_EQ(none.Survival, information.Survival);
}

TEST(DemographyBands, GrowthShapesTheDensityNotTheHazard)
{
    MortalityModel growing = TrueGM;
    growing.Growth = 0.015;
    const std::vector<double> ages = {15, 15.25, 40, 80.5, 110};
    const std::vector<double> density =
        MortalityFunctionValues(growing, MortalityFunction::Density, ages);
    for (std::size_t i = 0; i < ages.size(); ++i)
        EXPECT_NEAR(density[i], growing.Density(ages[i]), 1e-12 * growing.Density(ages[i]))
            << ages[i];
    EXPECT_EQ(MortalityFunctionValues(growing, MortalityFunction::Hazard, ages),
              MortalityFunctionValues(TrueGM, MortalityFunction::Hazard, ages));
}

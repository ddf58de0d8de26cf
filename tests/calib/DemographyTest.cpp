// The demography mathematics on synthetic likelihood curves (DemographySamples.h):
// the true mortality model is known and recoverable.

#include "DemographyFit.h"
#include "DemographyModel.h"
#include "DemographySamples.h"

#include "Prng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace vetra;

namespace
{

const MortalityModel TrueGM{MortalityKind::GompertzMakeham, {0.004, 0.07, 0.012}};

} // namespace

struct ModelCase {
    const char* Name;
    MortalityModel Model;
};

class MortalityModels : public ::testing::TestWithParam<ModelCase>
{
};

TEST_P(MortalityModels, MassesDensityQuantileAndMeanAgree)
{
    const MortalityModel& m = GetParam().Model;
    ASSERT_NO_THROW(m.Check());
    const std::vector<double> masses = m.GridMasses();
    double total = 0, mean = 0, densityIntegral = 0;
    for (int j = 0; j < DemographyGridPoints; ++j) {
        total += masses[j];
        mean += masses[j] * DemographyGridAge(j);
        const double w = (j == 0 || j == DemographyGridPoints - 1) ? 0.125 : 0.25;
        densityIntegral += m.Density(DemographyGridAge(j)) * w;
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
    EXPECT_NEAR(densityIntegral, 1.0, 2e-3);
    EXPECT_NEAR(m.MeanAgeAtDeath(), mean, 0.02);
    for (double u : {0.01, 0.3, 0.5, 0.9, 0.999}) {
        const double x = m.Quantile(u);
        const double F = (1 - m.Survival(x)) / (1 - m.Survival(110));
        EXPECT_NEAR(F, u, 1e-9) << "u = " << u;
    }
    // Life expectancy at 15 is at least the mean age at death cut at 110, less 15.
    EXPECT_GE(m.LifeExpectancyAt15() + 15 + 1e-6, m.MeanAgeAtDeath());
}

INSTANTIATE_TEST_SUITE_P(
    Demography, MortalityModels,
    ::testing::Values(ModelCase{"Gompertz", {MortalityKind::Gompertz, {0.005, 0.06}}},
                      ModelCase{"GompertzMakeham", TrueGM},
                      ModelCase{"Siler", {MortalityKind::Siler, {0.003, 0.08, 0.005, 0.05, 0.3}}},
                      ModelCase{"SlowGompertz", {MortalityKind::Gompertz, {0.02, 1e-9}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(MortalityModel, ClosedFormsOfTheConstantHazard)
{
    // A Gompertz hazard that does not rise is a constant one: exponential ages.
    const double lambda = 0.05;
    const MortalityModel m{MortalityKind::Gompertz, {lambda, 1e-12}};
    EXPECT_NEAR(m.LifeExpectancyAt15(), 1 / lambda, 1e-6);
    const double q = std::exp(-95 * lambda);
    EXPECT_NEAR(m.MeanAgeAtDeath(), 15 + 1 / lambda - 95 * q / (1 - q), 1e-6);
}

TEST(MortalityModel, EngineHazardBecomesTheSameGompertzMakeham)
{
    const MortalityModel m = GompertzMakehamFromHazard(0.01273, 2.478e-05, 0.106);
    for (double x : {15.0, 40.0, 90.0})
        EXPECT_NEAR(m.Hazard(x), 0.01273 + 2.478e-05 * std::exp(0.106 * x), 1e-12);
}

TEST(MortalityModel, NamesAndParameterChecks)
{
    EXPECT_EQ(ParseMortalityName("Gompertz-Makeham"), MortalityKind::GompertzMakeham);
    EXPECT_EQ(ParseMortalityName("siler"), MortalityKind::Siler);
    EXPECT_FALSE(ParseMortalityName("weibull").has_value());
    EXPECT_THROW((MortalityModel{MortalityKind::Siler, {0.1, 0.1}}.Check()), std::invalid_argument);
    EXPECT_THROW((MortalityModel{MortalityKind::Gompertz, {0.1, -0.1}}.Check()),
                 std::invalid_argument);
    EXPECT_THROW((MortalityModel{MortalityKind::Gompertz, {0.1, NAN}}.Check()),
                 std::invalid_argument);
}

TEST(DemographyFit, RecoversGompertzMakehamWithinItsIntervals)
{
    const LikelihoodCurves curves = GaussianCurves(TrueGM, 1500, 7);
    const MortalityFit fit = FitMortality(curves, MortalityKind::GompertzMakeham);
    ASSERT_TRUE(fit.Converged) << fit.Problem;
    EXPECT_TRUE(fit.IntervalsOfAges);
    EXPECT_TRUE(fit.Undetermined.empty());
    EXPECT_EQ(fit.StartsAgreeing, fit.Starts);
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_LE(fit.ThetaInterval[p].Low, TrueGM.Theta[p]) << p;
        EXPECT_GE(fit.ThetaInterval[p].High, TrueGM.Theta[p]) << p;
    }
    EXPECT_LE(fit.MeanAgeInterval.Low, TrueGM.MeanAgeAtDeath());
    EXPECT_GE(fit.MeanAgeInterval.High, TrueGM.MeanAgeAtDeath());
    EXPECT_LT(fit.MeanAgeInterval.High - fit.MeanAgeInterval.Low, 4.0);
    EXPECT_LE(fit.LifeExpectancyInterval.Low, TrueGM.LifeExpectancyAt15());
    EXPECT_GE(fit.LifeExpectancyInterval.High, TrueGM.LifeExpectancyAt15());
    // A nested model fits worse; the richer one not worse.
    const MortalityFit g = FitMortality(curves, MortalityKind::Gompertz);
    ASSERT_TRUE(g.Converged) << g.Problem;
    EXPECT_LT(g.LogLikelihood, fit.LogLikelihood);
    EXPECT_NEAR(fit.Aic, -2 * fit.LogLikelihood + 6, 1e-9);
}

TEST(DemographyFit, FailuresAreReportedNotFitted)
{
    // No curves at all.
    const MortalityFit none = FitMortality(LikelihoodCurves(), MortalityKind::Gompertz);
    EXPECT_FALSE(none.Converged);
    EXPECT_EQ(none.Problem, "no likelihood curves to fit");
    // Every skeleton certainly aged 15: the hazard runs to infinity.
    LikelihoodCurves young;
    std::vector<double> c(DemographyGridPoints, 0.0);
    c[0] = 1.0;
    for (int i = 0; i < 50; ++i)
        young.Add(c.data());
    const MortalityFit f = FitMortality(young, MortalityKind::GompertzMakeham);
    EXPECT_FALSE(f.Converged);
    EXPECT_FALSE(f.Problem.empty());
    // A curve that is zero everywhere is not taken.
    std::vector<double> zero(DemographyGridPoints, 0.0);
    EXPECT_FALSE(young.Add(zero.data()));
    EXPECT_EQ(young.Count(), 50);
}

// A row keeps its span only; read back on the whole grid it is the curve
// scaled to a maximum of 1, with what lies below 1e-14 of it as 0.
TEST(DemographyFit, RowsKeepTheirSpanAndReadBackWhole)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> points; // the others 0
        std::pair<int, int> span;
    };
    const int last = DemographyGridPoints - 1;
    const Case cases[] = {
        {"one point", {{7, 3.0}}, {7, 8}},
        {"whole grid", {{0, 2.0}, {200, 4.0}, {last, 1.0}}, {0, DemographyGridPoints}},
        {"a gap inside", {{10, 1.0}, {11, 0.0}, {40, 1e-3}}, {10, 41}},
        {"ends below the floor", {{5, 1e-20}, {6, 1.0}, {9, 2e-15}, {last, 1e-16}}, {6, 7}},
    };
    LikelihoodCurves curves;
    std::vector<std::vector<double>> expected;
    for (const Case& c : cases) {
        std::vector<double> curve(DemographyGridPoints, 0.0);
        for (const auto& [j, v] : c.points)
            curve[std::size_t(j)] = v;
        const double top = *std::max_element(curve.begin(), curve.end());
        ASSERT_TRUE(curves.Add(curve.data())) << c.name;
        for (double& v : curve)
            v = v / top < 1e-14 ? 0.0 : v / top;
        expected.push_back(curve);
    }
    ASSERT_EQ(curves.Count(), int(std::size(cases)));
    for (int i = 0; i < curves.Count(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(curves.Span(i), cases[i].span);
        EXPECT_EQ(curves.Row(i), expected[std::size_t(i)]);
        EXPECT_EQ(curves.SpanValues(i)[0],
                  expected[std::size_t(i)][std::size_t(cases[i].span.first)]);
    }
    // Emptied, the rows start again from the first.
    curves.Clear();
    EXPECT_EQ(curves.Count(), 0);
    ASSERT_TRUE(curves.Add(expected[1].data()));
    EXPECT_EQ(curves.Row(0), expected[1]);
}

TEST(DemographyFit, UndeterminedParameterIsNamedAndTheMeanAgeStillGiven)
{
    // A Gompertz cemetery fitted with a Makeham term: c is not determined,
    // the age distribution is, about as the Gompertz fit gives it.
    const MortalityModel truth{MortalityKind::Gompertz, {0.01, 0.06}};
    const LikelihoodCurves curves = GaussianCurves(truth, 300, 4);
    const MortalityFit gm = FitMortality(curves, MortalityKind::GompertzMakeham);
    EXPECT_FALSE(gm.Converged);
    ASSERT_TRUE(gm.Settled) << gm.Problem;
    EXPECT_EQ(gm.Undetermined, std::vector<std::string>{"c"}) << gm.Problem;
    ASSERT_TRUE(gm.IntervalsOfAges);
    EXPECT_TRUE(gm.ThetaInterval.empty());
    EXPECT_LE(gm.MeanAgeInterval.Low, truth.MeanAgeAtDeath());
    EXPECT_GE(gm.MeanAgeInterval.High, truth.MeanAgeAtDeath());
    EXPECT_LE(gm.LifeExpectancyInterval.Low, gm.LifeExpectancy);
    EXPECT_GE(gm.LifeExpectancyInterval.High, gm.LifeExpectancy);
    const MortalityFit g = FitMortality(curves, MortalityKind::Gompertz);
    ASSERT_TRUE(g.Converged) << g.Problem;
    EXPECT_NEAR(gm.MeanAge, g.MeanAge, 0.05);
    const double width = gm.MeanAgeInterval.High - gm.MeanAgeInterval.Low;
    EXPECT_NEAR(width, g.MeanAgeInterval.High - g.MeanAgeInterval.Low, 0.2 * width);
    // Nothing settled, nothing determined.
    const MortalityFit none = FitMortality(LikelihoodCurves(), MortalityKind::Gompertz);
    EXPECT_FALSE(none.IntervalsOfAges);
    EXPECT_TRUE(none.Undetermined.empty());
}

TEST(DemographyFit, ExactAgesGiveTheDirectMaximumLikelihood)
{
    // With a curve that is 1 in one grid cell only, the marginal likelihood
    // is the likelihood of the ages themselves; its maximum for a constant
    // hazard cut at 110 is near 1 / (mean age - 15) when few reach 110.
    const MortalityModel truth{MortalityKind::Gompertz, {0.05, 1e-6}};
    Prng rng(3);
    LikelihoodCurves curves;
    std::vector<double> c(DemographyGridPoints);
    double sum = 0;
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
        const int j = static_cast<int>(std::lround((truth.Quantile(rng.uniform()) - 15) / 0.25));
        std::fill(c.begin(), c.end(), 0.0);
        c[j] = 1.0;
        curves.Add(c.data());
        sum += DemographyGridAge(j) - 15;
    }
    const MortalityFit fit = FitMortality(curves, MortalityKind::Gompertz);
    ASSERT_FALSE(fit.Model.Theta.empty());
    // b may run to 0 here (a constant hazard), which is then reported.
    EXPECT_NEAR(fit.Model.Theta[0], n / sum, 0.004);
}

TEST(DemographyPosterior, ModeMeanAndHighestDensityInterval)
{
    const std::vector<double> masses = TrueGM.GridMasses();
    // A flat curve gives back the model itself.
    std::vector<double> flat(DemographyGridPoints, 1.0);
    const Posterior p = SkeletonPosterior(flat.data(), masses);
    EXPECT_NEAR(p.Mean, TrueGM.MeanAgeAtDeath(), 0.02);
    double inside = 0;
    for (int j = 0; j < DemographyGridPoints; ++j)
        if (DemographyGridAge(j) >= p.Hdi.Low && DemographyGridAge(j) <= p.Hdi.High)
            inside += masses[j];
    EXPECT_GE(inside, 0.95);
    EXPECT_LT(inside, 0.96);
    // A curve certain of one cell.
    std::vector<double> spike(DemographyGridPoints, 0.0);
    spike[100] = 1.0;
    const Posterior s = SkeletonPosterior(spike.data(), masses);
    EXPECT_DOUBLE_EQ(s.Mode, 40.0);
    EXPECT_NEAR(s.Mean, 40.0, 1e-9);
    EXPECT_DOUBLE_EQ(s.Hdi.Low, 39.875);
    EXPECT_DOUBLE_EQ(s.Hdi.High, 40.125);
    // A Gaussian curve far narrower than the model: its interval is about +-1.96 sd.
    std::vector<double> g(DemographyGridPoints);
    for (int j = 0; j < DemographyGridPoints; ++j)
        g[j] = std::exp(-0.5 * std::pow((DemographyGridAge(j) - 50) / 2.0, 2));
    const Posterior q = SkeletonPosterior(g.data(), masses);
    EXPECT_NEAR(q.Hdi.High - q.Hdi.Low, 2 * 1.96 * 2.0, 0.5);
    EXPECT_NEAR(q.Mode, 50.0, 0.5);
}

TEST(DemographyBootstrap, PercentileIntervalsCoverTheTruthAndRepeat)
{
    const LikelihoodCurves curves = GaussianCurves(TrueGM, 800, 11);
    const MortalityFit fit = FitMortality(curves, MortalityKind::GompertzMakeham);
    ASSERT_TRUE(fit.Converged) << fit.Problem;
    const CurveSampler sampler = [](const MortalityModel& m, std::uint64_t seed,
                                    LikelihoodCurves& curves) {
        curves = GaussianCurves(m, 800, seed);
    };
    int calls = 0;
    setenv("VETRA_ANALYSE_THREADS", "3", 1);
    const BootstrapResult b =
        BootstrapMortality(fit, 30, 100, sampler, [&](int done) { calls = done; });
    EXPECT_EQ(calls, 30);
    EXPECT_EQ(b.Converged, 30);
    ASSERT_EQ(b.ThetaInterval.size(), 3u);
    EXPECT_LE(b.MeanAgeInterval.Low, TrueGM.MeanAgeAtDeath());
    EXPECT_GE(b.MeanAgeInterval.High, TrueGM.MeanAgeAtDeath());
    // The bootstrap and the information agree roughly on the width.
    const double wb = b.MeanAgeInterval.High - b.MeanAgeInterval.Low;
    const double wi = fit.MeanAgeInterval.High - fit.MeanAgeInterval.Low;
    EXPECT_GT(wb, 0.5 * wi);
    EXPECT_LT(wb, 2.0 * wi);
    // The replicates ran side by side; one thread gives the same, bit for bit.
    setenv("VETRA_ANALYSE_THREADS", "1", 1);
    const BootstrapResult again = BootstrapMortality(fit, 30, 100, sampler);
    unsetenv("VETRA_ANALYSE_THREADS");
    EXPECT_EQ(again.Theta, b.Theta);
    EXPECT_EQ(again.MeanAgeInterval.Low, b.MeanAgeInterval.Low);
    // The band from the information holds the fitted density.
    const auto band = DensityBand(DrawFromInformation(fit, 200, 1));
    for (int j = 0; j < DemographyGridPoints; j += 40) {
        const double f = fit.Model.Density(DemographyGridAge(j));
        EXPECT_LE(band[j].Low, f * 1.0001) << j;
        EXPECT_GE(band[j].High, f * 0.9999) << j;
    }
}

TEST(MortalityModel, GrowthWeightsTheDeathsAndLeavesTheCohortsAlone)
{
    MortalityModel growing = TrueGM;
    growing.Growth = 0.02;
    const std::vector<double> still = TrueGM.GridMasses(), grown = growing.GridMasses();
    double total = 0, mean = 0;
    for (int j = 0; j < DemographyGridPoints; ++j) {
        total += grown[j];
        mean += grown[j] * DemographyGridAge(j);
        // exp(-r (age - 15)) times the stationary mass, up to one factor.
        EXPECT_NEAR(grown[j] / still[j] / (grown[0] / still[0]), std::exp(-0.02 * 0.25 * j), 1e-9)
            << j;
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
    EXPECT_NEAR(growing.MeanAgeAtDeath(), mean, 1e-9);
    // A growing population dies younger; its cohorts live as long.
    EXPECT_LT(growing.MeanAgeAtDeath(), TrueGM.MeanAgeAtDeath() - 3);
    EXPECT_EQ(growing.LifeExpectancyAt15(), TrueGM.LifeExpectancyAt15());
    // The density and quantiles are those of the weighted masses.
    double integral = 0;
    for (int j = 0; j < DemographyGridPoints; ++j) {
        const double w = (j == 0 || j == DemographyGridPoints - 1) ? 0.125 : 0.25;
        integral += growing.Density(DemographyGridAge(j)) * w;
    }
    EXPECT_NEAR(integral, 1.0, 2e-3);
    for (double u : {0.01, 0.3, 0.5, 0.9, 0.999}) {
        const double x = growing.Quantile(u);
        double below = 0;
        for (int j = 0; DemographyGridAge(j) + 0.125 <= x; ++j)
            below += grown[j];
        EXPECT_LE(below, u + 1e-12) << "u = " << u;
        EXPECT_GT(below + grown[std::size_t((x - 15) / 0.25 + 0.5)], u - 1e-12) << "u = " << u;
    }
    // No growth is the stationary model itself.
    MortalityModel none = TrueGM;
    none.Growth = 0.0;
    EXPECT_EQ(none.GridMasses(), still);
}

TEST(DemographyFit, GrowthGivenRecoversTheCohortsAndIgnoredBiasesThem)
{
    // A cemetery of a population growing by 2 % a year.
    MortalityModel truth = TrueGM;
    truth.Growth = 0.02;
    const LikelihoodCurves curves = GaussianCurves(truth, 1500, 13);
    FitSettings settings;
    settings.Growth = 0.02;
    const MortalityFit fit = FitMortality(curves, MortalityKind::GompertzMakeham, settings);
    ASSERT_TRUE(fit.Converged) << fit.Problem;
    EXPECT_EQ(fit.Model.Growth, 0.02);
    EXPECT_LE(fit.LifeExpectancyInterval.Low, truth.LifeExpectancyAt15());
    EXPECT_GE(fit.LifeExpectancyInterval.High, truth.LifeExpectancyAt15());
    EXPECT_LE(fit.MeanAgeInterval.Low, truth.MeanAgeAtDeath());
    EXPECT_GE(fit.MeanAgeInterval.High, truth.MeanAgeAtDeath());
    // Taken as stationary, the same deaths give the cohorts a shorter life.
    const MortalityFit still = FitMortality(curves, MortalityKind::GompertzMakeham);
    ASSERT_TRUE(still.Settled) << still.Problem;
    EXPECT_LT(still.LifeExpectancy, fit.LifeExpectancyInterval.Low);
    // The bootstrap draws from the growing population.
    const auto band = DensityBand(DrawFromInformation(fit, 200, 1));
    for (int j = 0; j < DemographyGridPoints; j += 40) {
        const double f = fit.Model.Density(DemographyGridAge(j));
        EXPECT_LE(band[j].Low, f * 1.0001) << j;
        EXPECT_GE(band[j].High, f * 0.9999) << j;
    }
}

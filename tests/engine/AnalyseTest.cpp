// The likelihood model and the component, complex, combined and corrected
// estimates, on hand-built traits.

#include "ExtendedMath.h"
#include "MemoryTable.h"
#include "TransitionsAnalyse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace vetra
{

namespace
{

// A trait whose transitions happen at the given ages with slope b per year.
TTAComponent Trait(std::vector<double> transitionAges, double b, int enteredRight,
                   int notOutOfRight, int enteredLeft = 0, int notOutOfLeft = 0)
{
    TTAComponent c;
    c.ComponentName = "TRAIT";
    // The count is of transitions, so a trait has one phase more than this number: five
    // transitions make phases 1 to 6.
    c.NumStagesOfComponent = static_cast<int>(transitionAges.size());
    for (std::size_t k = 0; k < transitionAges.size(); ++k) {
        // The link's exponent ParA + ParB * x is zero at the transition age, which puts the link
        // at one half there. For a transition at 40 with slope 0.15, ParA is -6, and -6 + 0.15 *
        // 40 = 0.
        c.ParA[k] = -transitionAges[k] * b;
        c.ParB[k] = b;
    }
    // Each side carries a phase range, lowest phase first and highest second. A pair of zeros
    // means the side is not scored and adds a factor of 1, which is why the left side can default
    // to 0, 0.
    c.EnteredRight = enteredRight;
    c.NotOutOfRight = notOutOfRight;
    c.EnteredLeft = enteredLeft;
    c.NotOutOfLeft = notOutOfLeft;
    return c;
}

// With these ages the range 1 to 6 covers all phases and says nothing about age, 1 to 1 falls with
// age, 6 to 6 rises, and 3 to 3 peaks between 40 and 55.
const std::vector<double> FiveTransitions = {25, 40, 55, 70, 85};

TTAComplex Complex(std::vector<TTAComponent> components, double resvar = 1.0,
                   const char* name = "PUBIS")
{
    TTAComplex x;
    x.ComplexName = name;
    x.Resvar = resvar;
    x.Components = std::move(components);
    return x;
}

// This resvar belongs to the combined estimate. Each complex has its own, set in Complex(), and
// the two are applied one after the other.
TTransitionsAnalyseDataSet DataSet(std::vector<TTAComplex> complexes, double resvar = 1.0)
{
    TTransitionsAnalyseDataSet ds;
    ds.Resvar = resvar;
    ds.Complexes = std::move(complexes);
    return ds;
}

// Data sets built here keep the default model: logit link, archeological hazard.
class Model : public testing::Test
{
};

// The ages are 15 + 0.25 * i, so index 380 gives 15 + 95 = 110. Quarters are exact in binary,
// which is why these comparisons need no tolerance.
TEST(AgeGrid, PointsAreComputedFromTheirIndex)
{
    EXPECT_EQ(GridAge(0), 15.0);
    EXPECT_EQ(GridAge(1), 15.25);
    EXPECT_EQ(GridAge(200), 65.0);
    EXPECT_EQ(GridAge(380), 110.0);
    EXPECT_EQ(CurvePointCount, 381);
}

TEST_F(Model, LogitLinkIgnoresCDAndE)
{
    for (double x : {15.0, 37.3, 110.0}) {
        const double e = std::exp(-4.0 + 0.1 * x);
        EXPECT_NEAR(LogitLink(-4.0, 0.1, 7, 8, 9, x), e / (1 + e), 1e-15);
        // The extra parameters must not touch the result even in its last bit, so this compares
        // exactly, while the check against the formula above allows for rounding.
        EXPECT_EQ(LogitLink(-4.0, 0.1, 7, 8, 9, x), LogitLink(-4.0, 0.1, 0, 0, 0, x));
    }
}

// PhaseProbability(c, n, x) is the chance of having reached phase n: the product of the links of
// the first n - 1 transitions. At 47.5 the first link is about 0.967 and the second about 0.755,
// so phase 3 has been reached with about 0.730. Phases 0 and 1 give 1, and a phase past the last
// gives 0.
TEST_F(Model, PhaseProbabilities)
{
    const TTAComponent c = Trait(FiveTransitions, 0.15, 1, 1);
    const double x = 47.5;
    const double p1 = LogitLink(c.ParA[0], c.ParB[0], 0, 0, 0, x);
    const double p2 = LogitLink(c.ParA[1], c.ParB[1], 0, 0, 0, x);
    EXPECT_EQ(PhaseProbability(c, 0, x), 1.0);
    EXPECT_EQ(PhaseProbability(c, 1, x), 1.0);
    EXPECT_EQ(PhaseProbability(c, 2, x), p1);
    // The product is formed in long double and rounded once to double. Multiplying in plain double
    // could differ in the last bit and fail this exact comparison.
    EXPECT_EQ(PhaseProbability(c, 3, x), static_cast<double>(static_cast<long double>(p1) * p2));
    EXPECT_GT(PhaseProbability(c, 6, x), 0.0);
    EXPECT_EQ(PhaseProbability(c, 7, x), 0.0);
    // Reaching a later phase can't be likelier than reaching an earlier one. This order is what
    // keeps the likelihood of a range from low to high from going negative.
    for (int n = 1; n < 7; ++n)
        EXPECT_GE(PhaseProbability(c, n, x), PhaseProbability(c, n + 1, x));
}

TEST_F(Model, ComponentLikelihoodCases)
{
    // The full range is certain at any age, and a trait scored on neither side has no say. Both
    // must give exactly 1, so that multiplying by them changes nothing.
    const TTAComponent full = Trait(FiveTransitions, 0.15, 1, 6);
    const TTAComponent none = Trait(FiveTransitions, 0.15, 0, 0, 0, 0);
    for (double x : {15.0, 52.25, 110.0}) {
        EXPECT_EQ(ComponentLikelihood(full, x), 1.0) << x;
        EXPECT_EQ(ComponentLikelihood(none, x), 1.0) << x;
    }
    // Two sides multiply.
    const TTAComponent right = Trait(FiveTransitions, 0.15, 3, 3);
    const TTAComponent left = Trait(FiveTransitions, 0.15, 0, 0, 2, 4);
    const TTAComponent both = Trait(FiveTransitions, 0.15, 3, 3, 2, 4);
    EXPECT_NEAR(ComponentLikelihood(both, 44.0),
                ComponentLikelihood(right, 44.0) * ComponentLikelihood(left, 44.0), 1e-16);
    // Exactly zero becomes 1e-40: phase 1 with a link that reaches 1.0 at 110.
    TTAComponent steep = Trait({50}, 1.0, 1, 1);
    // The exponent at 110 is 110 - 50 = 60, and exp(60) is so large that adding 1 to it is lost in
    // rounding. The link is then exactly 1 and phase 1 is left with 1 - 1 = 0. The floor of 1e-40
    // keeps a later logarithm or division finite.
    EXPECT_EQ(ComponentLikelihood(steep, 110.0), 1e-40);
    EXPECT_GT(ComponentLikelihood(steep, 15.0), 0.99);
}

TEST_F(Model, ComponentEstimateEdgeCases)
{
    std::vector<TTAComponent> cs = {
        Trait(FiveTransitions, 0.15, 1, 6), // full range: flat at 1
        Trait(FiveTransitions, 0.15, 6, 6), // last phase, still rising at 110
        Trait(FiveTransitions, 0.15, 1, 1), // first phase, falling
        Trait(FiveTransitions, 0.15, 3, 3), // interior peak
    };
    // The estimates are written into the components themselves: MLA, the maximum as
    // ComponentNormalizingConst, and the curve divided by that maximum.
    EstimateComponents(cs);
    // On a flat curve all ages tie, and the youngest is kept.
    EXPECT_EQ(cs[0].MLA, 15.0);
    EXPECT_EQ(cs[0].ComponentNormalizingConst, 1.0);
    for (const TTACurvePoint& p : cs[0].Curve)
        EXPECT_EQ(p.Lik, 1.0);

    // The curve still rises at the end of the grid, so the estimate is the last grid point itself.
    // Its curve value is the maximum divided by itself, exactly 1.
    EXPECT_EQ(cs[1].MLA, 110.0);
    EXPECT_EQ(cs[1].ComponentNormalizingConst, ComponentLikelihood(cs[1], 110.0));
    EXPECT_EQ(cs[1].Curve[380].Lik, 1.0);

    EXPECT_EQ(cs[2].MLA, 15.0);
    EXPECT_EQ(cs[2].Curve[0].Lik, 1.0);

    const TTAComponent& peak = cs[3];
    // Phase 3 starts at the second transition, 40, and ends at the third, 55, so the peak must lie
    // between them.
    EXPECT_GT(peak.MLA, 40.0);
    EXPECT_LT(peak.MLA, 55.0);
    EXPECT_EQ(peak.ComponentNormalizingConst, ComponentLikelihood(peak, peak.MLA));
    for (int i = 0; i < CurvePointCount; ++i) {
        const TTACurvePoint& p = peak.Curve[static_cast<std::size_t>(i)];
        ASSERT_EQ(p.Age, GridAge(i));
        // The quotient is taken in long double and then narrowed, as in the estimate, so that the
        // comparison can be exact.
        ASSERT_EQ(p.Lik,
                  static_cast<double>(static_cast<long double>(ComponentLikelihood(peak, p.Age)) /
                                      peak.ComponentNormalizingConst));
        // The refined maximum comes from a search that stops at a tolerance, so a grid value may
        // exceed it by a hair.
        ASSERT_LE(p.Lik, 1.0 + 1e-9);
    }
}

TEST_F(Model, HazardWeights)
{
    struct {
        const THazardParams* Params;
        double Age, Weight;
    } cases[] = {{&ArcheologicalHazardParams, 15, 0.6416},
                 {&ArcheologicalHazardParams, 50, 0.5405},
                 {&ForensicHazardParams, 15, 0.9998},
                 {&ForensicHazardParams, 50, 0.2673},
                 {&ForensicHazardParams, 90, 0.0096}};
    // The expected weights are given to four decimals, and 5e-5 is half a unit of the last one.
    for (const auto& c : cases)
        EXPECT_NEAR(HazardDensityGM(*c.Params, c.Age), c.Weight, 5e-5) << c.Age;
    const THazardParams& h = ArcheologicalHazardParams;
    int best = 0;
    for (int i = 1; i < CurvePointCount; ++i)
        if (HazardDensityGM(h, GridAge(i)) > HazardDensityGM(h, GridAge(best)))
            best = i;
    EXPECT_NEAR(GridAge(best), 76.0, 1.0);
    EXPECT_NEAR(HazardDensityGM(h, GridAge(best)), 0.9996, 5e-4);
    EXPECT_LT(HazardDensityGM(h, 110.0), 0.01);
    // UnitWeight has the same signature as HazardDensityGM, so the combined limit search can take
    // either: this one for the plain estimate, the other for the corrected one.
    EXPECT_EQ(UnitWeight(h, 42.0), 1.0);
}

TEST_F(Model, OneComponentComplex)
{
    std::vector<TTAComplex> xs = {Complex({Trait(FiveTransitions, 0.15, 3, 3)})};
    EstimateComplexes(xs);
    const TTAComplex& x = xs[0];
    // The degrees of freedom are the number of components less one. With a single component there
    // is nothing to compare, so the statistic is 0 and the probability is -1, which marks that no
    // test was made.
    EXPECT_EQ(x.DF, 0);
    EXPECT_EQ(x.Consistency, 0.0);
    EXPECT_EQ(x.PConsistency, -1.0);
    // The component's curve is already divided by its own maximum, so a complex of one component
    // peaks at about 1.
    EXPECT_NEAR(x.ML, 1.0, 1e-6);
    EXPECT_EQ(x.SE, 1.0);
    EXPECT_GT(x.CILow, 15.0);
    EXPECT_LT(x.CIHigh, 110.0);
    // The limits as the public search finds them from scratch, bit for bit.
    EXPECT_EQ(x.CILow, ComplexLimit(x, x.MLA, 15.0));
    // ComplexLimit takes the older end of the search first and the younger end second, on both
    // sides of the estimate.
    EXPECT_EQ(x.CIHigh, ComplexLimit(x, 110.0, x.MLA));
    EXPECT_EQ(x.ML, ComplexLikelihood(x, x.MLA));
}

TEST_F(Model, ConsistencyOfAgreeingAndDisagreeingComponents)
{
    // The first complex holds the same trait twice, so both curves peak at one age and their
    // product stays near 1. In the second, one trait points to about 25 and the other to about 75,
    // so the product is small at all ages and the statistic grows large.
    std::vector<TTAComplex> xs = {
        Complex({Trait(FiveTransitions, 0.15, 3, 3), Trait(FiveTransitions, 0.15, 3, 3)}),
        Complex({Trait({20, 30}, 0.3, 2, 2), Trait({70, 80}, 0.3, 2, 2)}),
    };
    EstimateComplexes(xs);
    EXPECT_EQ(xs[0].DF, 1);
    EXPECT_NEAR(xs[0].ML, 1.0, 1e-6);
    EXPECT_NEAR(xs[0].Consistency, 0.0, 1e-5);
    EXPECT_GT(xs[0].PConsistency, 0.99);
    EXPECT_EQ(xs[1].DF, 1);
    EXPECT_LT(xs[1].ML, 0.01);
    EXPECT_GT(xs[1].Consistency, 10.0);
    EXPECT_LT(xs[1].PConsistency, 0.01);
    EXPECT_EQ(xs[1].Consistency, -2.0 * std::log(xs[1].ML)) << "-2 ln ML";
}

TEST_F(Model, ComplexAtTheYoungestAgeHasNoTestAndAnOpenLowerLimit)
{
    std::vector<TTAComplex> xs = {
        Complex({Trait(FiveTransitions, 0.15, 1, 1), Trait({30, 45}, 0.2, 1, 1)})};
    EstimateComplexes(xs);
    const TTAComplex& x = xs[0];
    EXPECT_EQ(x.MLA, 15.0);
    EXPECT_EQ(x.DF, 1);
    // There are two components and DF is 1, but an estimate at the youngest age is not tested: the
    // statistic is set to 0 and the probability to -1.
    EXPECT_EQ(x.Consistency, 0.0);
    EXPECT_EQ(x.PConsistency, -1.0);
    // For a complex, 0.0 stands for an open limit and is not an age. The combined estimate gives
    // the grid bound, 15 or 110, instead.
    EXPECT_EQ(x.CILow, 0.0);
    EXPECT_EQ(x.CIHigh, ComplexLimit(x, 110.0, 15.0));
    EXPECT_GT(x.CIHigh, 15.0);
}

TEST_F(Model, BroadCurveStaysOpenAtFifteenAboveItsEstimate)
{
    // Phase 2 lies between 18 and 60, so the curve peaks near 39, but the slope is shallow: at 15
    // the curve still has about 0.70 of its maximum. The cut-off isn't reached on the lower side,
    // though the peak is inside the grid.
    std::vector<TTAComplex> xs = {Complex({Trait({18, 60}, 0.06, 2, 2)})};
    EstimateComplexes(xs);
    EXPECT_GT(xs[0].MLA, 15.0);
    EXPECT_EQ(xs[0].CILow, 0.0);
    EXPECT_GT(xs[0].CIHigh, xs[0].MLA);
}

TEST_F(Model, ResvarTwoTakesTheSquareRootAndWidensTheLimits)
{
    std::vector<TTAComplex> xs = {Complex({Trait(FiveTransitions, 0.15, 3, 3)}, 1.0),
                                  Complex({Trait(FiveTransitions, 0.15, 3, 3)}, 2.0)};
    EstimateComplexes(xs);
    // A complex's curve is raised to the power 1 / Resvar, so with 2 a value of 0.16 becomes 0.4.
    // The order of the values is kept, hence the same MLA, but the curve falls more slowly and
    // meets the cut-off further out.
    for (std::size_t i = 0; i < CurvePointCount; i += 20)
        EXPECT_NEAR(xs[1].Curve[i].Lik, std::sqrt(xs[0].Curve[i].Lik), 1e-12) << i;
    EXPECT_EQ(xs[0].MLA, xs[1].MLA);
    EXPECT_LT(xs[1].CILow, xs[0].CILow);
    EXPECT_GT(xs[1].CIHigh, xs[0].CIHigh);
}

TEST_F(Model, AnalyseOfNothingIsNothing)
{
    EXPECT_EQ(Analyse(nullptr), nullptr);
}

TEST_F(Model, OneComplexDataSet)
{
    TTransitionsAnalyseDataSet ds =
        DataSet({Complex({Trait(FiveTransitions, 0.15, 3, 3)}, 1.5)}, 1.3);
    ASSERT_EQ(Analyse(&ds), &ds);
    EXPECT_EQ(ds.DF, 0);
    EXPECT_EQ(ds.Consistency, 0.0);
    EXPECT_EQ(ds.PConsistency, -1.0);
    EXPECT_EQ(ds.SE, 1.0);
    EXPECT_EQ(ds.Hazard_SE, 1.0);
    // The complex's curve already carries its own 1 / 1.5, and the data set's 1 / 1.3 comes on top
    // of it. A complex value of 0.5 becomes about 0.587 here.
    for (std::size_t i = 0; i < CurvePointCount; i += 10)
        EXPECT_NEAR(ds.Curve[i].Lik, std::pow(ds.Complexes[0].Curve[i].Lik, 1 / 1.3), 1e-12);
}

// Every cached grid value and every refined value equals what the public
// functions compute from scratch.
TEST_F(Model, CachedEvaluationsAreBitForBitTheDirectOnes)
{
    // Different Resvar values, a trait scored on both sides and a second complex make the cached
    // values pass through each power and product. With everything at 1, a misplaced power would
    // not show.
    TTransitionsAnalyseDataSet ds = DataSet(
        {Complex({Trait(FiveTransitions, 0.15, 3, 4), Trait({22, 35, 50}, 0.12, 2, 2, 3, 3)}, 1.6),
         Complex({Trait({30, 60}, 0.08, 2, 2)}, 1.0, "SUTURES")},
        1.3);
    Analyse(&ds);
    const long double inverse = 1.0L / static_cast<long double>(ds.Resvar);
    for (int i = 0; i < CurvePointCount; ++i) {
        const double x = GridAge(i);
        const double combined = CombinedLikelihood(ds, x);
        ASSERT_EQ(ds.Curve[static_cast<std::size_t>(i)].Lik,
                  static_cast<double>(PowerL(combined, inverse)))
            << x;
        // The weighted product is narrowed to double before the power is taken. Keeping it in long
        // double could change the last bit and break the exact match.
        const double corrected = static_cast<double>(
            static_cast<long double>(HazardDensityGM(ds.Model.Hazard, x)) * combined);
        ASSERT_EQ(ds.HazardCurve[static_cast<std::size_t>(i)].Lik,
                  static_cast<double>(PowerL(corrected, inverse)))
            << x;
    }
    EXPECT_GT(ds.DF, 0);
    EXPECT_EQ(ds.ML, static_cast<double>(PowerL(CombinedLikelihood(ds, ds.MLA), inverse)));
    // The arguments after the weight are the older end, the younger end, Resvar and the maximum to
    // measure from. The last flag tells whether the upper limit is wanted.
    EXPECT_EQ(ds.CILow, CombinedLimit(ds, UnitWeight, ds.MLA, 15, 1.3, ds.ML, false));
    EXPECT_EQ(ds.CIHigh, CombinedLimit(ds, UnitWeight, 110, ds.MLA, 1.3, ds.ML, true));
    // This is the weighted maximum before the power 1 / Resvar. The corrected limits are searched
    // from this value, while Hazard_ML stores it after the power.
    const double hazardMax = static_cast<double>(
        static_cast<long double>(HazardDensityGM(ds.Model.Hazard, ds.Hazard_MLA)) *
        CombinedLikelihood(ds, ds.Hazard_MLA));
    EXPECT_EQ(ds.Hazard_ML, static_cast<double>(PowerL(hazardMax, inverse)));
    EXPECT_EQ(ds.Hazard_CILow,
              CombinedLimit(ds, HazardDensityGM, ds.Hazard_MLA, 15, 1.3, hazardMax, false));
    EXPECT_EQ(ds.Hazard_CIHigh,
              CombinedLimit(ds, HazardDensityGM, 110, ds.Hazard_MLA, 1.3, hazardMax, true));
    EXPECT_LT(ds.CILow, ds.MLA);
    EXPECT_GT(ds.CIHigh, ds.MLA);
}

TEST_F(Model, CombinedEstimateAtTheGridBounds)
{
    TTransitionsAnalyseDataSet young = DataSet({Complex({Trait(FiveTransitions, 0.15, 1, 1)}),
                                                Complex({Trait({30}, 0.2, 1, 1)}, 1, "SUTURES")});
    Analyse(&young);
    EXPECT_EQ(young.MLA, 15.0);
    // A combined estimate at a grid bound has that bound as its limit on the same side, not the
    // 0.0 of a complex.
    EXPECT_EQ(young.CILow, 15.0);
    EXPECT_EQ(young.DF, 1);
    EXPECT_EQ(young.Consistency, 0.0);
    EXPECT_EQ(young.PConsistency, -1.0);
    EXPECT_GT(young.CIHigh, 15.0);

    TTransitionsAnalyseDataSet old = DataSet({Complex({Trait(FiveTransitions, 0.15, 6, 6)})});
    Analyse(&old);
    EXPECT_EQ(old.MLA, 110.0);
    EXPECT_EQ(old.CIHigh, 110.0);
    EXPECT_LT(old.CILow, 110.0);
}

// At a grid bound the lower and the upper limit search have the same ends
// (110 and 15); each still returns the bound of its own side.
TEST_F(Model, OpenCombinedLimitsAtTheGridBoundsKeepTheirSides)
{
    TTransitionsAnalyseDataSet flat = DataSet({Complex({Trait(FiveTransitions, 0.15, 1, 6)})});
    Analyse(&flat);
    EXPECT_EQ(flat.MLA, 15.0);
    EXPECT_EQ(flat.CILow, 15.0);
    EXPECT_EQ(flat.CIHigh, 110.0);

    // With a slope of 0.001 the link rises just from about 0.49 at 15 to 0.51 at 110. The maximum
    // is at 110, yet the curve never falls to the cut-off, so the lower search runs over the whole
    // grid without finding a crossing.
    TTransitionsAnalyseDataSet rising = DataSet({Complex({Trait({60}, 0.001, 2, 2)})});
    Analyse(&rising);
    EXPECT_EQ(rising.MLA, 110.0);
    EXPECT_EQ(rising.CIHigh, 110.0);
    EXPECT_EQ(rising.CILow, 15.0);
    // These two calls differ in the flag alone. The ends can't tell which side is meant, so the
    // flag has to choose the bound returned.
    EXPECT_EQ(CombinedLimit(rising, UnitWeight, 110, 15, 1.0, rising.ML, false), 15.0);
    EXPECT_EQ(CombinedLimit(rising, UnitWeight, 110, 15, 1.0, rising.ML, true), 110.0);
}

TEST_F(Model, CombinedCurveAboveTheCutOffAtFifteenGivesFifteen)
{
    TTransitionsAnalyseDataSet ds = DataSet({Complex({Trait({18, 60}, 0.06, 2, 2)})});
    Analyse(&ds);
    EXPECT_GT(ds.MLA, 15.0);
    EXPECT_EQ(ds.CILow, 15.0);
    EXPECT_EQ(ds.Hazard_CILow, 15.0);
}

// ---- The consistency statistic and its rounding noise ------------------------

TEST(ConsistencyStatistic, NoiseAboveOneIsZeroAndRealExcessAsserts)
{
    TTAComplex x;
    x.ComplexName = "PUBIS";
    x.ML = 0.5;
    EXPECT_NEAR(ComplexConsistency(x), 2 * std::log(2.0), 1e-15);
    x.ML = 1.0;
    EXPECT_EQ(ComplexConsistency(x), 0.0);
    // -2 * log(1) is negative zero in floating point, which compares equal to 0 but prints with a
    // minus sign. The statistic must come out as plain zero.
    EXPECT_FALSE(std::signbit(ComplexConsistency(x)));
    x.ML = 1.0 + 2e-7;
    EXPECT_EQ(ComplexConsistency(x), 0.0);
    EXPECT_EQ(CombinedConsistency(1.0 + 4.9e-5), 0.0); // -9.8e-5: still noise
    // The statistic is now about -4e-4, beyond what counts as noise, so it must raise the
    // assertion and not be turned into zero.
    x.ML = 1.0002;
    try {
        ComplexConsistency(x);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(),
                     "Chi2: Complex.Consist: -0.000399960005332489, PUBIS (TransitionsAnalyse, "
                     "line 711)");
    }
    try {
        CombinedConsistency(1.25);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        // Numbers in these messages have 15 significant digits with trailing zeros dropped:
        // 0.446287102628420 appears as 0.44628710262842. The text is compared whole, so a change
        // of number format fails here too.
        EXPECT_STREQ(e.what(), "Analyse,  Chi2: -0.44628710262842 (TransitionsAnalyse, line 920)");
    }
}

// A trait scored over its full range beside another trait of the same
// complex: the complex maximum comes out a hair above 1, and the analysis
// carries on with a statistic of 0 and a probability of 1.
TEST(ConsistencyStatistic, FullRangeTraitBesideAnotherIsNotAnError)
{
    MemoryTable table = MemoryTable::SkeletonLayout();
    table.AddRecord(1);
    // Phases 1 to 6 are the full range of this trait, so its likelihood is flat and it adds a
    // degree of freedom without adding evidence.
    table.Put("DATA_PUB_RELIEF_R_LOW", 1LL);
    table.Put("DATA_PUB_RELIEF_R_UPPER", 6LL);
    table.Put("DATA_PUB_TEXTURE_R_LOW", 2LL);
    TAnalyseDataSetPtr ds =
        NewAnalyseDataSet(table.Record(1), VETRA_TEST_DATA_DIR "/examples/Parameters.dat", "Female",
                          "White", "logit", "Forensic");
    ASSERT_NO_THROW(Analyse(ds.get()));
    const TTAComplex& pubis = ds->Complexes[0];
    // This guards the test itself: if the maximum no longer came out above 1, the checks below
    // would pass without touching the noise handling.
    ASSERT_GT(pubis.ML, 1.0) << "the case no longer shows the noise";
    EXPECT_LT(pubis.ML, 1.0 + 1e-6);
    EXPECT_EQ(pubis.DF, 1);
    EXPECT_EQ(pubis.Consistency, 0.0);
    // A probability of 1 means tested and in full agreement, unlike the -1 given when there is no
    // test.
    EXPECT_EQ(pubis.PConsistency, 1.0);
}

// ---- Maxima that a search found too low --------------------------------------

// The limits of an estimate contain it; a complex limit of 0.0 is open.
void ExpectLimitsContain(double low, double estimate, double high, bool open = false)
{
    // An open upper limit is also stored as 0.0, which would fail the comparison with the
    // estimate, so it has to be skipped.
    if (!(open && low == 0.0)) {
        EXPECT_LE(low, estimate);
    }
    if (!(open && high == 0.0)) {
        EXPECT_GE(high, estimate);
    }
}

void ExpectSoundResults(const TTransitionsAnalyseDataSet& ds)
{
    EXPECT_GE(ds.Consistency, 0.0);
    if (ds.DF >= 1) {
        EXPECT_LE(ds.ML, 1.0 + 1e-6);
    }
    // The open flag is left off for the combined limits, since they fall back to 15 and 110. A 0.0
    // as upper limit would be an error there, while the complexes below may have it.
    ExpectLimitsContain(ds.CILow, ds.MLA, ds.CIHigh);
    ExpectLimitsContain(ds.Hazard_CILow, ds.Hazard_MLA, ds.Hazard_CIHigh);
    for (const TTAComplex& x : ds.Complexes) {
        SCOPED_TRACE(x.ComplexName);
        EXPECT_GE(x.Consistency, 0.0);
        ExpectLimitsContain(x.CILow, x.MLA, x.CIHigh, true);
    }
}

// Transitions a little off the grid with a steep slope: a trait seen in
// phase 1 on one side and phase 4 on the other has a maximum of about 1e-4,
// too small for the 1e-6 tolerance of its own bisection, which stops at the
// best grid point. A search on a curve scaled to about 1 goes on to the true
// maximum between the grid points, above the one that trait's search found.
const std::vector<double> OffGridTransitions = {25.1, 40.1, 55.1, 70.1, 85.1};

TEST_F(Model, ComponentMaximumFoundTooLowIsRaisedWhereTheComplexSearchMetIt)
{
    TTAComponent split = Trait(OffGridTransitions, 0.3, 1, 1, 4, 4);
    const TTAComponent flat = Trait(OffGridTransitions, 0.3, 1, 6);
    // This copy is estimated by itself and keeps the maximum from before any raising, for
    // comparison with the trait inside the complex.
    std::vector<TTAComponent> alone = {split};
    EstimateComponents(alone);

    // The flat trait multiplies the curve by 1, so the complex has the shape of the split trait,
    // scaled to about 1. That scaling lets the complex search go on to the true maximum.
    std::vector<TTAComplex> complexes = {Complex({split, flat})};
    ASSERT_NO_THROW(EstimateComplexes(complexes));
    const TTAComplex& x = complexes[0];
    const TTAComponent& raised = x.Components[0];
    // The case holds: the trait's own maximum lies below its value at the
    // complex's estimate by more than the rounding margin.
    ASSERT_GT(ComponentLikelihood(alone[0], x.MLA) / alone[0].ComponentNormalizingConst,
              1.0 + 5e-5);
    EXPECT_GT(raised.ComponentNormalizingConst, alone[0].ComponentNormalizingConst);
    EXPECT_GE(raised.ComponentNormalizingConst, ComponentLikelihood(raised, x.MLA));
    // Index 130 is age 15 + 32.5 = 47.5. Raising the constant must also rescale the stored curve,
    // or the two would no longer belong together.
    EXPECT_DOUBLE_EQ(raised.Curve[130].Lik,
                     ComponentLikelihood(raised, GridAge(130)) / raised.ComponentNormalizingConst);
    EXPECT_LE(x.ML, 1.0 + 1e-6);
    EXPECT_EQ(x.DF, 1);
    EXPECT_GE(x.Consistency, 0.0);
    EXPECT_GE(x.PConsistency, 0.0);
    ExpectLimitsContain(x.CILow, x.MLA, x.CIHigh, true);
}

TEST_F(Model, ComplexMaximumFoundTooLowIsRaisedWhereTheCombinedSearchMetIt)
{
    // One trait in phase 1 and another in phase 4 leave the complex a tiny maximum, so the search
    // that stops too early is now the complex's own. The flat second complex again lets the
    // combined search go further.
    const TTAComplex disagreeing =
        Complex({Trait(OffGridTransitions, 0.3, 1, 1), Trait(OffGridTransitions, 0.3, 4, 4)});
    const TTAComplex flat = Complex({Trait(OffGridTransitions, 0.3, 1, 6)}, 1.0, "SUTURES");
    std::vector<TTAComplex> alone = {disagreeing};
    EstimateComplexes(alone);

    TTransitionsAnalyseDataSet ds = DataSet({disagreeing, flat});
    ASSERT_NO_THROW(Analyse(&ds));
    // The margin of 5e-5 above 1 corresponds to a statistic of -2 * ln(1.00005), about -1e-4.
    // Without a larger gap than this the raising would not be exercised.
    ASSERT_GT(ComplexLikelihood(alone[0], ds.MLA) / alone[0].ML, 1.0 + 5e-5);
    const TTAComplex& raised = ds.Complexes[0];
    EXPECT_GT(raised.ML, alone[0].ML);
    EXPECT_GE(raised.ML, ComplexLikelihood(raised, ds.MLA));
    EXPECT_NEAR(raised.MLA, ds.MLA, AgeStep);
    // The complex's curve and limits come from its raised maximum.
    EXPECT_DOUBLE_EQ(raised.Curve[130].Lik, ComplexLikelihood(raised, GridAge(130)) / raised.ML);
    // The statistic has to be worked out again from the raised maximum, as the one from the first
    // search belongs to the lower value.
    EXPECT_DOUBLE_EQ(raised.Consistency, -2 * std::log(raised.ML));
    EXPECT_EQ(ds.DF, 1);
    EXPECT_EQ(ds.Consistency, 0.0);
    EXPECT_EQ(ds.PConsistency, 1.0);
    ExpectSoundResults(ds);
}

// A phase range upside down makes a likelihood that is no probability: that
// is a fault of the record, still reported by the check, not a maximum to raise.
TEST_F(Model, UpsideDownRangeBesideAnotherTraitStillAsserts)
{
    std::vector<TTAComplex> complexes = {
        Complex({Trait(FiveTransitions, 0.15, 4, 2), Trait(FiveTransitions, 0.15, 2, 3)})};
    try {
        EstimateComplexes(complexes);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        // A statistic of -15.17 means a maximum of exp(7.58), nearly 2000, far beyond any search
        // error. Raising a component's maximum to hide it would lose the report of a bad record.
        EXPECT_STREQ(e.what(), "Chi2: Complex.Consist: -15.1680972868568, PUBIS "
                               "(TransitionsAnalyse, line 711)");
    }
}

// The records found by fuzzing, whose scores are all valid: each analyses
// with every parameter file that made it fail, and the mended record agrees
// with its neighbour that lacks the flat cranial trait.
TEST(ConsistencyStatistic, FuzzRecordsAnalyseWithSoundResults)
{
    std::ifstream file(VETRA_TEST_DATA_DIR "/fuzz-findings/consistency-negative-records.csv");
    ASSERT_TRUE(file.good());
    auto cells = [](const std::string& line) {
        std::vector<std::string> out;
        std::stringstream in(line);
        for (std::string cell; std::getline(in, cell, ',');)
            out.push_back(cell);
        // std::getline gives no last cell after a closing comma, so "a,b," would yield two cells.
        // The empty third is added here to keep the columns in step with the header.
        if (!line.empty() && line.back() == ',')
            out.emplace_back();
        return out;
    };
    std::string line;
    std::getline(file, line);
    const std::vector<std::string> header = cells(line);
    MemoryTable table = MemoryTable::SkeletonLayout();
    std::vector<std::vector<std::string>> records;
    for (int id = 1; std::getline(file, line); ++id) {
        records.push_back(cells(line));
        table.AddRecord(id);
        for (std::size_t k = 0; k < header.size() && k < records.back().size(); ++k) {
            const std::string& v = records.back()[k];
            // An empty cell leaves the field unset, and std::stoll would throw on it.
            if (v.empty())
                continue;
            if (header[k].rfind("DATA_", 0) == 0)
                table.Put(header[k], std::stoll(v));
            else
                table.Put(header[k], v);
        }
    }
    // The loops below index three records and read the third as the neighbour, so the count must
    // hold before they run.
    ASSERT_EQ(records.size(), 3u);

    for (const char* parameters : {VETRA_SOURCE_DIR "/data/Parameters.dat",
                                   VETRA_SOURCE_DIR "/data/GeneratingParameters.dat",
                                   VETRA_TEST_DATA_DIR "/examples/Parameters.dat"}) {
        std::vector<TAnalyseDataSetPtr> analysed;
        for (int id = 1; id <= 3; ++id) {
            SCOPED_TRACE(std::string(parameters) + " " + records[id - 1][0]);
            const auto& r = records[static_cast<std::size_t>(id - 1)];
            // Columns 1, 2 and 3 of the record supply the arguments that the full-range test above
            // fills with "Female", "White" and "Forensic". Column 0 just labels the failure trace.
            TAnalyseDataSetPtr ds =
                NewAnalyseDataSet(table.Record(id), parameters, r[1], r[2], "logit", r[3]);
            ASSERT_TRUE(ds);
            ASSERT_NO_THROW(Analyse(ds.get()));
            ExpectSoundResults(*ds);
            analysed.push_back(std::move(ds));
        }
        const TTransitionsAnalyseDataSet& found = *analysed[0];
        const TTransitionsAnalyseDataSet& neighbour = *analysed[2];
        EXPECT_EQ(found.DF, 1);
        // A flat trait scales the curve by a constant and moves neither the peak nor the limits,
        // so both records must agree. The small tolerance covers searches that stop at slightly
        // different points.
        EXPECT_NEAR(found.MLA, neighbour.MLA, 0.05);
        EXPECT_NEAR(found.CILow, neighbour.CILow, 0.05);
        EXPECT_NEAR(found.CIHigh, neighbour.CIHigh, 0.05);
        EXPECT_NEAR(found.Complexes[0].MLA, neighbour.Complexes[0].MLA, AgeStep);
    }
}

} // namespace

} // namespace vetra

// The fast path for stored results: its exponential keeps the error bound the
// fast path's bounds assume, and named records go the path they must, with
// the exact path's stored results. (The random differential check of both
// paths is vetra_check_fast.)

#include "AnalysisKernel.h"
#include "ChiSq.h"
#include "ExtendedMath.h"
#include "FastAnalyse.h"
#include "FastMath.h"
#include "MemoryTable.h"
#include "Prng.h"
#include "ResultWriter.h"
#include "TransitionsAnalyse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace vetra
{

namespace
{

TEST(FastPath, ExponentialStaysWithinItsBound)
{
    Prng rng(17);
    double worst = 0.0;
    auto check = [&](double t) {
        const long double exact = ExpL(t);
        const double error = static_cast<double>(std::fabs((ExpFast(t) - exact) / exact));
        worst = std::max(worst, error);
        ASSERT_LE(error, ExpFastError) << "t = " << t;
    };
    for (double t :
         {-700.0, -1.0, -0.5 * std::log(2.0), 0.0, 1e-300, 0.5 * std::log(2.0), 1.0, 36.7, 700.0})
        check(t);
    for (int i = 0; i < 200000; ++i) {
        check(1400.0 * rng.uniform() - 700.0);
        check(60.0 * rng.uniform() - 30.0); // where the links' arguments lie
    }
    RecordProperty("worst_relative_error", std::to_string(worst));
}

TEST(FastPath, LogarithmStaysWithinItsBound)
{
    Prng rng(18);
    auto check = [&](double x) {
        const long double exact = std::log(static_cast<long double>(x));
        const double error = static_cast<double>(std::fabs(LogFast(x) - exact));
        ASSERT_LE(error, LogFastError * (1.0 + std::fabs(static_cast<double>(exact))))
            << "x = " << x;
    };
    for (double x : {0x1p-1022, 1e-300, 0.5, std::sqrt(0.5), std::nextafter(std::sqrt(0.5), 1.0),
                     std::nextafter(1.0, 0.0), 1.0, std::nextafter(1.0, 2.0), std::sqrt(2.0), 2.0,
                     1e300, 1.7976931348623157e308})
        check(x);
    for (int i = 0; i < 200000; ++i) {
        check(std::ldexp(1.0 + rng.uniform(), static_cast<int>(rng.uniform() * 2046) - 1022));
        check(1.0 + (rng.uniform() - 0.5) * 1e-6); // ratios next to the maximum
        check(rng.uniform() + 1e-300);             // ratios to the maximum
    }
}

// A complex's grid product is taken in double-double and checked against
// the rounding boundaries of double; it must have the bits of the long double
// product of the quotients in order, rounded to double, wherever the check
// lets it stand. Quotients anywhere in (0, 1], products whose long double
// rounding decides the double (a midpoint between doubles times values a few
// units of the long double's last place from 1), products below the range of
// double and a component alone.
TEST(FastPath, GridProductHasTheLongDoubleProductsBits)
{
    struct Case {
        const char* name;
        std::size_t components;
        long double (*quotient)(Prng&, std::size_t k);
    };
    const Case cases[] = {
        {"anywhere in (0, 1]", 11,
         [](Prng& rng, std::size_t) {
             return static_cast<long double>(rng.uniform()) * (1.0L + rng.uniform() * 0x1p-60L) +
                    1e-30L;
         }},
        {"next to midpoints", 6,
         [](Prng& rng, std::size_t k) {
             if (k == 0) // 1 + (2 j + 1) 2^-53: halfway between two doubles
                 return 1.0L +
                        (2 * static_cast<long double>(static_cast<int>(rng.uniform() * 1e6)) + 1) *
                            0x1p-53L;
             return 1.0L +
                    (static_cast<long double>(static_cast<int>(rng.uniform() * 9)) - 4) * 0x1p-63L;
         }},
        {"below the range of double", 16,
         [](Prng& rng, std::size_t) {
             return static_cast<long double>(rng.uniform()) * 1e-38L + 1e-40L;
         }},
        {"one component", 1,
         [](Prng& rng, std::size_t) { return static_cast<long double>(rng.uniform()) / 3.0L; }},
    };
    Prng rng(29);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<kernel::ComponentGrid>> grids;
        std::vector<const kernel::ComponentGrid*> components;
        for (int round = 0; round < 20; ++round) {
            grids.clear();
            components.clear();
            for (std::size_t k = 0; k < c.components; ++k) {
                auto grid = std::make_unique<kernel::ComponentGrid>();
                for (long double& q : grid->Quotient)
                    q = c.quotient(rng, k);
                kernel::SplitQuotients(*grid);
                ASSERT_TRUE(grid->Split);
                components.push_back(grid.get());
                grids.push_back(std::move(grid));
            }
            kernel::GridValues raw;
            kernel::ComplexRawOnGrid(components, raw);
            for (std::size_t i = 0; i < CurvePointCount; ++i) {
                long double product = 1.0L;
                for (const kernel::ComponentGrid* g : components)
                    product *= g->Quotient[i];
                ASSERT_EQ(raw[i], static_cast<double>(product)) << "grid point " << i;
            }
        }
    }
}

// Central second difference of f at x.
template <class F> double SecondDerivative(F&& f, double x)
{
    constexpr double h = 1e-3;
    return (f(x + h) - 2.0 * f(x) + f(x - h)) / (h * h);
}

// The limits take the sign of their function between grid ages from a bound
// on the curvature of the log-likelihood: a bound too low gives a wrong limit
// wherever the margin is thin. Every side of random components, and both
// sides together, against the second difference inside every grid cell.
TEST(FastPath, CurvatureBoundsHoldInsideEveryCell)
{
    Prng rng(29);
    int checked = 0;
    for (int trial = 0; trial < 12; ++trial) {
        TTAComponent c;
        c.NumStagesOfComponent = 2 + trial % 5;
        // Transition ages rising from about 20 to 90, slopes as fitted models have them.
        for (int t = 0; t < c.NumStagesOfComponent; ++t) {
            const double b = 0.03 + 0.5 * rng.uniform();
            const double age = 20.0 + 70.0 * (t + rng.uniform()) / c.NumStagesOfComponent;
            c.ParA[static_cast<std::size_t>(t)] = -b * age;
            c.ParB[static_cast<std::size_t>(t)] = b;
        }
        const int phases = c.NumStagesOfComponent + 1;
        for (int entered = 1; entered <= phases; ++entered)
            for (int notOutOf = entered; notOutOf <= phases; ++notOutOf) {
                c.EnteredRight = entered;
                c.NotOutOfRight = notOutOf;
                // The left side another range, so that both sides add up.
                c.EnteredLeft = trial % 2 == 0 ? 0 : std::max(1, entered - 1);
                c.NotOutOfLeft = trial % 2 == 0 ? 0 : notOutOf;
                auto lnL = [&](double x) { return std::log(ComponentLikelihood(c, x)); };
                for (int cell = 0; cell < CurvePointCount - 1; cell += 3) {
                    const double bound = ComponentCurvatureBound(c, cell);
                    if (!std::isfinite(bound))
                        continue;
                    for (double t : {0.1, 0.5, 0.9}) {
                        const double x = GridAge(cell) + t * AgeStep;
                        const double d2 = SecondDerivative(lnL, x);
                        ASSERT_LE(std::fabs(d2), bound * (1 + 1e-6) + 1e-4)
                            << "stages " << c.NumStagesOfComponent << ", phases " << entered << ".."
                            << notOutOf << ", age " << x;
                        ++checked;
                    }
                }
            }
    }
    EXPECT_GT(checked, 10000); // the bounds are finite where the limits lie
}

TEST(FastPath, WeightCurvatureBoundHoldsInsideEveryCell)
{
    TAnalysisModel model;
    model.Weight = &HazardDensityGM;
    // Gompertz-Makeham hazards from a young population to an old one.
    for (const auto& [a, b, c] :
         {std::tuple{0.01, 1e-4, 0.08}, std::tuple{0.0, 5e-5, 0.1}, std::tuple{0.02, 2e-3, 0.04}}) {
        model.Hazard.fill(0.0);
        model.Hazard[2] = a;
        model.Hazard[3] = b;
        model.Hazard[4] = c;
        model.Hazard[8] = 1.0;
        auto lnW = [&](double x) { return std::log(HazardDensityGM(model.Hazard, x)); };
        for (int cell = 0; cell < CurvePointCount - 1; ++cell) {
            const double bound = WeightCurvatureBound(model, cell);
            ASSERT_TRUE(std::isfinite(bound)) << "cell " << cell;
            const double x = GridAge(cell) + 0.5 * AgeStep;
            ASSERT_LE(std::fabs(SecondDerivative(lnW, x)), bound * (1 + 1e-6) + 1e-4)
                << "hazard " << a << ", " << b << ", " << c << ", age " << x;
        }
    }
    model.Weight = &UnitWeight;
    EXPECT_EQ(WeightCurvatureBound(model, 0), 0.0);
}

// What the consistency's p rests on when one evaluation settles its rounding.
TEST(FastPath, ChiSquareDensityBoundsTheChangeOfP)
{
    for (int df = 1; df <= 8; ++df)
        for (double x = 1e-3; x < 80.0; x *= 1.07) {
            const double h = 1e-3 * x;
            const double change = std::fabs(ChiSquareP(df, x) - ChiSquareP(df, x + h));
            ASSERT_LE(change, ChiSquareDensityBound(df, x) * h + 2e-12)
                << df << " degrees of freedom at " << x;
        }
    EXPECT_FALSE(std::isfinite(ChiSquareDensityBound(1, 0.0)));
}

MemoryTable Record(const std::vector<std::pair<const char*, long long>>& scores)
{
    MemoryTable t = MemoryTable::SkeletonLayout();
    t.AddRecord(1);
    t.Put("SKELETON_NAME", std::string("Named"));
    for (const auto& [column, score] : scores)
        t.Put(column, score);
    return t;
}

TEST(FastPath, RecordsGoTheirPathWithTheExactResults)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, long long>> scores;
        const char* hazard;
        AnalysisPath path;
    };
    const Case cases[] = {
        {"three complexes",
         {{"DATA_PUB_RELIEF_R_LOW", 4},
          {"DATA_PUB_TEXTURE_L_LOW", 3},
          {"DATA_AUR_MORSUP_R_LOW", 3},
          {"DATA_AUR_TOPOINF_L_LOW", 2},
          {"DATA_AUR_TOPOINF_L_UPPER", 3},
          {"DATA_CRA_PTERICA_LOW", 3},
          {"DATA_CRA_SANGITAL_LOW", 2}},
         "Archeological",
         AnalysisPath::Fast},
        {"one trait, forensic", {{"DATA_CRA_LAMDOID_LOW", 2}}, "Forensic", AnalysisPath::Fast},
        {"youngest phases everywhere",
         {{"DATA_PUB_RELIEF_R_LOW", 1},
          {"DATA_PUB_RELIEF_L_LOW", 1},
          {"DATA_CRA_PTERICA_LOW", 1},
          {"DATA_AUR_MORSUP_R_LOW", 1}},
         "Forensic",
         AnalysisPath::Fast},
        // A range upside down is the exact path's alone (the score check refuses
        // it before any analysis in the programs).
        {"range upside down",
         {{"DATA_PUB_RELIEF_R_LOW", 4}, {"DATA_PUB_RELIEF_R_UPPER", 2}},
         "Archeological",
         AnalysisPath::Exact},
    };
    const std::string file = VETRA_TEST_DATA_DIR "/examples/Parameters.dat";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryTable table = Record(c.scores);
        TAnalyseDataSetPtr exact =
            NewAnalyseDataSet(table.Record(1), file, "Female", "White", "logit", c.hazard);
        ASSERT_NE(exact, nullptr);
        auto fast = std::make_unique<TTransitionsAnalyseDataSet>(*exact);
        try {
            Analyse(exact.get());
        } catch (const EAssertionFailed&) {
            ASSERT_EQ(c.path, AnalysisPath::Exact) << "the exact path refused a record";
            EXPECT_THROW(AnalyseForResults(fast.get()), EAssertionFailed);
            continue;
        }
        EXPECT_EQ(AnalyseForResults(fast.get()), c.path);
        EXPECT_EQ(StoreResults(fast.get()), StoreResults(exact.get()));
    }
    EXPECT_EQ(AnalyseForResults(nullptr), AnalysisPath::Exact);
}

} // namespace

} // namespace vetra

// The life table of a mortality model: its columns hold together, e15 is the
// model's life expectancy at 15, and a constant hazard gives the closed forms.

#include "LifeTable.h"

#include "DemographyFit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vetra;

struct LifeTableCase {
    const char* Name;
    MortalityModel Model;
    // Width of the age classes in years; it has to divide the 95 years from 15 to 110.
    int Step;
};

class LifeTables : public ::testing::TestWithParam<LifeTableCase>
{
};

TEST_P(LifeTables, ColumnsHoldTogetherAndE15IsTheLifeExpectancy)
{
    const MortalityModel& m = GetParam().Model;
    const int step = GetParam().Step;
    const LifeTable t = MakeLifeTable(m, step);
    // One closed class per step plus the open one at 110: a step of 5 gives 19 + 1 = 20 rows, a
    // step of 1 gives 96.
    ASSERT_EQ(t.Rows.size(), std::size_t(95 / step + 1));
    EXPECT_EQ(t.Rows.front().Age, 15.0);
    EXPECT_EQ(t.Rows.back().Age, 110.0);
    EXPECT_TRUE(t.Rows.back().Open);
    EXPECT_DOUBLE_EQ(t.Rows.front().Survivors, t.Radix);
    // The life expectancy reported for the model, to far below its rounding.
    EXPECT_NEAR(t.Rows.front().Expectancy, m.LifeExpectancyAt15(), 1e-9);
    double deaths = 0;
    for (std::size_t r = 0; r < t.Rows.size(); ++r) {
        const LifeTableRow& row = t.Rows[r];
        SCOPED_TRACE("age " + std::to_string(row.Age));
        deaths += row.Deaths;
        // Tolerances are scaled by the radix, so they stay relative to the size of the table
        // whatever radix it uses.
        EXPECT_NEAR(row.Survivors, t.Radix * m.Survival(row.Age), 1e-9 * t.Radix);
        EXPECT_NEAR(row.DeathProbability * row.Survivors, row.Deaths, 1e-9 * t.Radix);
        // Expectancy is the years still to be lived divided by those alive to live them, so
        // multiplying back must return YearsLivedFrom.
        EXPECT_NEAR(row.Expectancy * row.Survivors, row.YearsLivedFrom, 1e-6 * t.Radix);
        // The open class has no end: everyone in it dies there, and its years are all the years
        // that remain. The continue also keeps r + 1 below from running past the last row.
        if (row.Open) {
            EXPECT_EQ(row.DeathProbability, 1.0);
            EXPECT_EQ(row.YearsLived, row.YearsLivedFrom);
            EXPECT_NEAR(row.YearsLived, t.Radix * m.PersonYearsFrom(110), 1e-9 * t.Radix);
            continue;
        }
        const LifeTableRow& next = t.Rows[r + 1];
        // The columns are tied to the next row: survivors less deaths enter the next class, and
        // the years from this age less those of this class are the years from the next age.
        EXPECT_NEAR(row.Survivors - row.Deaths, next.Survivors, 1e-9 * t.Radix);
        EXPECT_NEAR(row.YearsLivedFrom - row.YearsLived, next.YearsLivedFrom, 1e-6 * t.Radix);
        // Everyone alive at the end lived the whole class; nobody more than it.
        EXPECT_GE(row.YearsLived, step * next.Survivors);
        EXPECT_LE(row.YearsLived, step * row.Survivors);
    }
    // Every one of the radix dies in some class, the open one included, so the deaths must add up
    // to it.
    EXPECT_NEAR(deaths, t.Radix, 1e-9 * t.Radix);
}

INSTANTIATE_TEST_SUITE_P(
    Demography, LifeTables,
    ::testing::Values(
        LifeTableCase{"Gompertz5", {MortalityKind::Gompertz, {0.005, 0.06}}, 5},
        LifeTableCase{
            "GompertzMakeham5", {MortalityKind::GompertzMakeham, {0.004, 0.07, 0.012}}, 5},
        LifeTableCase{
            "GompertzMakeham1", {MortalityKind::GompertzMakeham, {0.004, 0.07, 0.012}}, 1},
        LifeTableCase{"Siler5", {MortalityKind::Siler, {0.003, 0.08, 0.005, 0.05, 0.3}}, 5},
        // Many reach 110: the open class holds much of the life expectancy.
        LifeTableCase{"SlowGompertz1", {MortalityKind::Gompertz, {0.02, 1e-9}}, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(LifeTable, ConstantHazardHasItsClosedForms)
{
    const double lambda = 0.04;
    // A second parameter of 1e-12 leaves the hazard practically flat at lambda. No step is passed,
    // and the 5 in the closed form below is the default class width.
    const LifeTable t = MakeLifeTable({MortalityKind::Gompertz, {lambda, 1e-12}});
    for (const LifeTableRow& row : t.Rows) {
        SCOPED_TRACE("age " + std::to_string(row.Age));
        // A flat hazard has no memory, so the expectancy is 1 / 0.04 = 25 years at each age. The
        // open row at 110 is held to it too, which would fail if the years past 110 were cut off.
        EXPECT_NEAR(row.Expectancy, 1 / lambda, 1e-6);
        if (!row.Open) {
            // For a class of 5 years this is 1 - exp(-0.2), about 0.181; the years lived follow
            // from deaths = hazard * years.
            EXPECT_NEAR(row.DeathProbability, 1 - std::exp(-5 * lambda), 1e-9);
            EXPECT_NEAR(row.YearsLived, row.Deaths / lambda, 1e-6 * t.Radix);
        }
    }
}

TEST(LifeTable, StepThatDoesNotDivideTheAgesIsRefused)
{
    const MortalityModel m{MortalityKind::Gompertz, {0.005, 0.06}};
    // 0 and -5 are not widths at all; 2 and 10 leave a remainder, as 95 = 9 * 10 + 5.
    for (int step : {0, -5, 2, 10})
        EXPECT_THROW(MakeLifeTable(m, step), std::invalid_argument) << step;
}

TEST(LifeTable, BandOfBootstrapModelsHoldsTheirCentre)
{
    // Models around one centre: the band of lx and ex holds the centre's own.
    const MortalityModel centre{MortalityKind::Gompertz, {0.005, 0.06}};
    std::vector<MortalityModel> models;
    // The factor moves the two parameters in opposite directions: 0.8 gives 0.004 and 0.075, 1.25
    // gives 0.00625 and 0.048. The factor 1.0 is the centre itself, in the middle of the seven.
    for (double f : {0.8, 0.9, 0.95, 1.0, 1.05, 1.1, 1.25})
        models.push_back({MortalityKind::Gompertz, {0.005 * f, 0.06 / f}});
    const LifeTableBand band = MakeLifeTableBand(models);
    const LifeTable t = MakeLifeTable(centre);
    ASSERT_EQ(band.Survivors.size(), t.Rows.size());
    ASSERT_EQ(band.Expectancy.size(), t.Rows.size());
    for (std::size_t r = 0; r < t.Rows.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_LE(band.Survivors[r].Low, t.Rows[r].Survivors);
        EXPECT_GE(band.Survivors[r].High, t.Rows[r].Survivors);
        EXPECT_LE(band.Expectancy[r].Low, t.Rows[r].Expectancy);
        EXPECT_GE(band.Expectancy[r].High, t.Rows[r].Expectancy);
    }
    // Guards against a band shrunk to a point, which could pass the checks above. It uses the
    // expectancy because the survivors of row 0 are the radix in each model and have no spread.
    EXPECT_LT(band.Expectancy[0].Low, band.Expectancy[0].High);
    // No models give an empty band, not an exception.
    EXPECT_TRUE(MakeLifeTableBand({}).Survivors.empty());
}

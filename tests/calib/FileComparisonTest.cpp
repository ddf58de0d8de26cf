/*
 * Checks the statistics that compare two validation runs of the same sample: the two p-value
 * functions against known values, then CompareValidations against figures worked out by hand. The
 * comparison matches cases by Row, and its accuracy and coverage figures rest on the matched pairs
 * alone. The p-value functions are tested by themselves first, since the McNemar result of the
 * comparison can then be read off its counts of discordant pairs.
 */
#include "FileComparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vetra
{

TEST(FileComparison, StudentTwoSidedP)
{
    struct Case {
        const char* name;
        double t, df, p;
    } cases[] = {
        {"t 0", 0, 7, 1},
        {"one df: 1 - 2 atan(t) / pi", 2, 1, 1 - 2 * std::atan(2.0) / std::numbers::pi},
        {"two df: 1 - t / sqrt(t^2 + 2)", 2, 2, 1 - 2 / std::sqrt(6.0)},
        {"ten df", -2, 10, 0.073388034770740},
        {"many df: the normal's 5 %", 1.959963984540054, 1e7, 0.05},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(StudentTwoSidedP(c.t, c.df), c.p, 1e-6) << c.name;
}

TEST(FileComparison, McNemarExactP)
{
    // The p is the two-sided exact binomial with probability 1/2, capped at 1. For 3 and 12 it is
    // 2 * (1 + 15 + 105 + 455) / 2^15 = 0.03515625; with no discordant pairs it is 1.
    struct Case {
        int onlyA, onlyB;
        double p;
    } cases[] = {
        {0, 0, 1}, {10, 0, 0.001953125}, {3, 12, 0.03515625}, {5, 5, 1}, {40, 8, 3.3052667e-06},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(McNemarExactP(c.onlyA, c.onlyB), c.p, 1e-9) << c.onlyA << " " << c.onlyB;
}

// Rows are paired by their row of the sample; a row only one file estimates
// is left out of the differences.
TEST(FileComparison, PairsByRow)
{
    // The estimate and interval are given twice, so the combined and corrected figures of a case
    // are equal; the last expectation of the test relies on that.
    const auto at = [](std::size_t row, double age, double mla, double low, double high) {
        ValidationCase c{"r" + std::to_string(row), age, mla, low, high, mla, low, high};
        c.Row = row;
        return c;
    };
    // The two lists hold their rows in different orders, and row 4 is only in A, row 3 only in B,
    // so pairing by position would give other numbers.
    ValidationResult a, b;
    a.Cases = {at(0, 30, 32, 25, 40), at(1, 50, 45, 40, 49), at(2, 70, 70, 60, 80),
               at(4, 20, 20, 15, 25)};
    b.Cases = {at(2, 70, 74, 65, 85), at(1, 50, 51, 45, 60), at(0, 30, 30, 20, 35),
               at(3, 40, 40, 35, 45)};
    const FileComparison c = CompareValidations(a, b);
    ASSERT_EQ(c.Combined.N, 3);
    // |errors| A: 2, 5, 0; B: 0, 1, 4; differences 2, 4, -4.
    EXPECT_DOUBLE_EQ(c.Combined.InaccuracyA, 7.0 / 3);
    EXPECT_DOUBLE_EQ(c.Combined.InaccuracyB, 5.0 / 3);
    EXPECT_DOUBLE_EQ(c.Combined.MeanDifference, 2.0 / 3);
    // The sample standard deviation divides by N - 1 = 2, and the standard error then divides it
    // by the root of the 3 pairs.
    const double sd = std::sqrt(((4 - 2.0 / 3) * (4 - 2.0 / 3) + (2 - 2.0 / 3) * (2 - 2.0 / 3) +
                                 (-4 - 2.0 / 3) * (-4 - 2.0 / 3)) /
                                2);
    EXPECT_NEAR(c.Combined.StandardError, sd / std::sqrt(3.0), 1e-12);
    EXPECT_EQ(c.Combined.InsideOnlyA, 0); // row 1: 50 is outside 40-49 with A
    EXPECT_EQ(c.Combined.InsideOnlyB, 1);
    EXPECT_DOUBLE_EQ(c.Combined.CoverageA, 2.0 / 3);
    EXPECT_DOUBLE_EQ(c.Combined.CoverageB, 1.0);
    // One discordant pair can never be evidence: 2 * 0.5 = 1.
    EXPECT_DOUBLE_EQ(c.Combined.McNemarP, 1.0);
    EXPECT_DOUBLE_EQ(c.Corrected.MeanDifference, c.Combined.MeanDifference);
}

} // namespace vetra

// The number forms of the analysis report.

#include "ReportFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace vetra {

namespace
{

std::string E(double x)
{
    std::string s;
    AppendE(s, x);
    return s;
}

std::string F(double x, int width, int decimals)
{
    std::string s;
    AppendFixed(s, x, width, decimals);
    return s;
}

const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(ReportFormat, EForm)
{
    const std::pair<double, const char*> cases[] = {
        {37.5, " 3.75000000000000E+0001"},
        {0.05, " 5.00000000000000E-0002"},
        {-1.0, "-1.00000000000000E+0000"},
        {0.0, " 0.00000000000000E+0000"},
        {1.0, " 1.00000000000000E+0000"},
        {110.0, " 1.10000000000000E+0002"},
        {1e-40, " 1.00000000000000E-0040"},
        {1e300, " 1.00000000000000E+0300"},
        // An exact half in the 16th digit rounds up, where printf would go to even.
        {1000000000000005.0, " 1.00000000000001E+0015"},
        {-1000000000000005.0, "-1.00000000000001E+0015"},
        {1000000000000015.0, " 1.00000000000002E+0015"},
        // Rounding up carries into the exponent.
        {999999999999999.5, " 1.00000000000000E+0015"},
        {NaN, "                    Nan"},
        {Inf, "                   +Inf"},
        {-Inf, "                   -Inf"},
    };
    for (const auto& [x, want] : cases)
        EXPECT_EQ(E(x), want) << x;
}

TEST(ReportFormat, FixedForms)
{
    struct {
        double X;
        int Width, Decimals;
        const char* Want;
    } cases[] = {
        {15.0, 9, 5, " 15.00000"},
        {110.0, 9, 5, "110.00000"},
        {0.5, 9, 5, "  0.50000"},
        {0.0, 9, 5, "  0.00000"},
        {9.3e-7, 9, 5, "  0.00000"},
        {5e-6, 9, 5, "  0.00001"}, // 18 digits: 5.00000000000000000e-6, half up
        {0.999996, 9, 5, "  1.00000"},
        {123456.789, 9, 5, "123456.78900"}, // wider when needed
        {-3.456, 6, 2, " -3.46"},
        {0.1, 6, 2, "  0.10"},
        {0.125, 6, 2, "  0.13"},  // exact half: up, where printf gives 0.12
        {-0.125, 6, 2, " -0.13"}, // away from zero
        {2.675, 6, 2, "  2.67"},  // the double lies below the half
        {-4.125, 6, 2, " -4.13"},
        {1234.5, 6, 2, "1234.50"},
        {NaN, 9, 5, "      Nan"},
        {Inf, 9, 5, "     +Inf"},
        {-Inf, 6, 2, "  -Inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(F(c.X, c.Width, c.Decimals), c.Want) << c.X;
}

TEST(ReportFormat, EighteenDigitConversionDecidesTheHalf)
{
    // The double nearest 1000.005 is 1000.00499999999999545...; to 18 digits
    // it is 1000.00500000000000, an exact half, so it rounds up.
    EXPECT_EQ(F(1000.005, 6, 2), "1000.01");
    EXPECT_EQ(F(-1000.005, 6, 2), "-1000.01");
    EXPECT_EQ(F(1000.255, 9, 2), "  1000.26");
}

TEST(ReportFormat, IntegerForm)
{
    for (auto [x, want] : {std::pair<int, const char*>{0, "0"},
                           {7, "7"},
                           {-12, "-12"},
                           {2147483647, "2147483647"},
                           {-2147483647 - 1, "-2147483648"}}) {
        std::string s;
        AppendInteger(s, x);
        EXPECT_EQ(s, want);
    }
}

// The fast conversions must agree with the reference conversion everywhere,
// including values that sit exactly on a half of the 18th digit.
TEST(ReportFormat, FastFormsAgreeWithTheReference)
{
    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 14);
    std::vector<double> values;
    for (int i = 0; i < 20000; ++i)
        values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
    for (int i = 0; i < 4000; ++i) {
        values.push_back(1.0 + std::ldexp(static_cast<double>(i), -18)); // ties at digit 18
        values.push_back(std::ldexp(static_cast<double>(i), -20));
        values.push_back(i * 0.25 + 15.0);
        values.push_back(i / 1000.0);
    }
    for (double v : values) {
        for (double x : {v, -v}) {
            ASSERT_EQ(E(x), FormatESlow(x)) << std::hexfloat << x;
            ASSERT_EQ(F(x, 9, 5), FormatFixedSlow(x, 9, 5)) << std::hexfloat << x;
            ASSERT_EQ(F(x, 6, 2), FormatFixedSlow(x, 6, 2)) << std::hexfloat << x;
        }
    }
}

TEST(ReportFormat, GeneralForm)
{
    const std::pair<double, const char*> cases[] = {
        {-0.25, "-0.25"},       {-2.5e-7, "-2.5E-7"}, {1e20, "1E20"},
        {0.000123, "0.000123"}, {123.456, "123.456"}, {-1.2345678901234567, "-1.23456789012346"},
        {100.0, "100"},         {0.0, "0"},
    };
    for (const auto& [x, want] : cases)
        EXPECT_EQ(FormatGeneral(x), want) << x;
}

} // namespace

} // namespace vetra

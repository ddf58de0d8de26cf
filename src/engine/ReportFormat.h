#pragma once
// Number forms of the analysis report. Each first converts the magnitude to
// 18 significant decimal digits (rounded to nearest), then cuts the shown
// digits rounding half up (away from zero). NaN and infinities are written as
// "Nan", "+Inf" and "-Inf", right-aligned in the width of the form.

#include <string>

namespace vetra {

// 23 characters: sign (blank or "-"), d.dddddddddddddd, "E", sign, 4 exponent digits.
void AppendE(std::string& out, double x);
// Fixed point with the given decimals, right-aligned in width (wider when needed):
// F9.5 is (9, 5), F6.2 is (6, 2).
void AppendFixed(std::string& out, double x, int width, int decimals);
// Integer in decimal.
void AppendInteger(std::string& out, int x);

// Reference forms through the general library conversion; the fast ones above
// must always agree with them.
std::string FormatESlow(double x);
std::string FormatFixedSlow(double x, int width, int decimals);

// General number format: up to 15 significant digits, trailing zeros dropped,
// scientific ("1.5E-7", "1E20") below 0.00001 or from 1E15 on.
std::string FormatGeneral(double x);

} // namespace vetra

#include "ReportFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vetra {

namespace
{

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;

constexpr u64 Pow10U64[20] = {1ULL,
                              10ULL,
                              100ULL,
                              1000ULL,
                              10000ULL,
                              100000ULL,
                              1000000ULL,
                              10000000ULL,
                              100000000ULL,
                              1000000000ULL,
                              10000000000ULL,
                              100000000000ULL,
                              1000000000000ULL,
                              10000000000000ULL,
                              100000000000000ULL,
                              1000000000000000ULL,
                              10000000000000000ULL,
                              100000000000000000ULL,
                              1000000000000000000ULL,
                              10000000000000000000ULL};

// A positive finite magnitude as 18 significant digits: value = N * 10^(E10 - 17),
// 10^17 <= N < 10^18, rounded to nearest with ties to even.
struct Decimal18 {
    u64 N;
    int E10;
};

Decimal18 Decimal18Slow(double a)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 17);
    // d.ddddddddddddddddde[+-]xx
    u64 n = static_cast<u64>(buf[0] - '0');
    for (int i = 2; i < 19; ++i)
        n = n * 10 + static_cast<u64>(buf[i] - '0');
    const int e = std::atoi(std::string(buf + 20, r.ptr).c_str());
    return {n, e};
}

constexpr int MaxPow5 = 27;

struct Pow5Table {
    u128 Value[MaxPow5 + 1];
    constexpr Pow5Table() : Value()
    {
        Value[0] = 1;
        for (int i = 1; i <= MaxPow5; ++i)
            Value[i] = Value[i - 1] * 5;
    }
};
constexpr Pow5Table Pow5;

// Exact for magnitudes from 1e-7 up to 1e15 (the range of curve values, ages
// and parameters); anything else takes the library conversion.
bool Decimal18Fast(double a, Decimal18& out)
{
    if (!(a >= 1e-7 && a < 1e15))
        return false;
    std::uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int biased = static_cast<int>(bits >> 52); // a is positive and normal here
    const u64 m = (bits & ((u64{1} << 52) - 1)) | (u64{1} << 52);
    const int k = 1075 - biased; // a = m * 2^-k
    // floor(log10 a), possibly one too low; the range check of N corrects it.
    int e10 = static_cast<int>(std::floor((biased - 1023) * 0.30102999566398120));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int p = 17 - e10; // N = round(a * 10^p) = round(m * 5^p * 2^(p - k))
        if (p < 0 || p > MaxPow5)
            return false;
        const u128 product = static_cast<u128>(m) * Pow5.Value[p];
        const int shift = k - p;
        u128 n;
        if (shift <= 0) {
            if (-shift > 20)
                return false;
            n = product << (-shift);
        } else {
            if (shift >= 127)
                return false;
            n = product >> shift;
            const u128 rem = product - (n << shift);
            const u128 half = static_cast<u128>(1) << (shift - 1);
            if (rem > half || (rem == half && (n & 1)))
                ++n;
        }
        if (n < Pow10U64[17]) {
            --e10;
            continue;
        }
        if (n > Pow10U64[18]) {
            ++e10;
            continue;
        }
        if (n == Pow10U64[18]) {
            out = {Pow10U64[17], e10 + 1};
            return true;
        }
        out = {static_cast<u64>(n), e10};
        return true;
    }
    return false;
}

Decimal18 ToDecimal18(double a)
{
    Decimal18 d;
    if (Decimal18Fast(a, d))
        return d;
    return Decimal18Slow(a);
}

void AppendPadded(std::string& out, const char* text, int length, int width)
{
    if (length < width)
        out.append(static_cast<std::size_t>(width - length), ' ');
    out.append(text, static_cast<std::size_t>(length));
}

bool AppendNonFinite(std::string& out, double x, int width)
{
    if (std::isnan(x)) {
        AppendPadded(out, "Nan", 3, width);
        return true;
    }
    if (std::isinf(x)) {
        AppendPadded(out, x > 0 ? "+Inf" : "-Inf", 4, width);
        return true;
    }
    return false;
}

// Writes the decimal digits of v into the end of buf; returns the first position.
char* UnsignedDigits(char* end, u64 v)
{
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return end;
}

// 15 digits of the E form from the 18-digit conversion, half up.
void EDigits(double a, u64& digits15, int& e10)
{
    if (a == 0.0) {
        digits15 = 0;
        e10 = 0;
        return;
    }
    const Decimal18 d = ToDecimal18(a);
    digits15 = (d.N + 500) / 1000;
    e10 = d.E10;
    if (digits15 == Pow10U64[15]) {
        digits15 = Pow10U64[14];
        ++e10;
    }
}

void AppendEFrom(std::string& out, bool negative, u64 digits15, int e10)
{
    char buf[24];
    buf[0] = negative ? '-' : ' ';
    char digits[15];
    for (int i = 14; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + digits15 % 10);
        digits15 /= 10;
    }
    buf[1] = digits[0];
    buf[2] = '.';
    for (int i = 1; i < 15; ++i)
        buf[2 + i] = digits[i];
    buf[17] = 'E';
    buf[18] = e10 < 0 ? '-' : '+';
    int ae = std::abs(e10);
    for (int i = 22; i >= 19; --i) {
        buf[i] = static_cast<char>('0' + ae % 10);
        ae /= 10;
    }
    out.append(buf, 23);
}

// Value in units of 10^-decimals, from the 18-digit conversion, half up.
bool FixedUnits(double a, int decimals, u64& units)
{
    if (a == 0.0) {
        units = 0;
        return true;
    }
    const Decimal18 d = ToDecimal18(a);
    const int cut = 17 - d.E10 - decimals; // digits of N below the last shown one
    if (cut <= 0) {
        if (cut < -1)
            return false; // too large for 64 bits; the caller uses the slow form
        units = cut == 0 ? d.N : d.N * 10;
        return true;
    }
    if (cut > 19) {
        units = 0;
        return true;
    }
    units = (d.N + 5 * Pow10U64[cut - 1]) / Pow10U64[cut];
    return true;
}

// Most values are far from a half of the last shown digit: then one product
// in double decides, since neither its error nor the 18-digit conversion can
// move the value across the half (both are far below 1e-5 of a unit here).
bool QuickFixedUnits(double a, int decimals, u64& units)
{
    const double t = a * static_cast<double>(Pow10U64[decimals]);
    if (!(t < 1e9))
        return false;
    const double whole = std::floor(t);
    const double fraction = t - whole;
    if (std::fabs(fraction - 0.5) < 1e-5)
        return false;
    units = static_cast<u64>(whole) + (fraction > 0.5 ? 1 : 0);
    return true;
}

} // namespace

void AppendE(std::string& out, double x)
{
    if (AppendNonFinite(out, x, 23))
        return;
    u64 digits15;
    int e10;
    EDigits(std::fabs(x), digits15, e10);
    AppendEFrom(out, x < 0, digits15, e10);
}

void AppendFixed(std::string& out, double x, int width, int decimals)
{
    if (AppendNonFinite(out, x, width))
        return;
    u64 units;
    if (!QuickFixedUnits(std::fabs(x), decimals, units) &&
        !FixedUnits(std::fabs(x), decimals, units)) {
        out += FormatFixedSlow(x, width, decimals);
        return;
    }
    char buf[48];
    char* end = buf + sizeof buf;
    char* p = end;
    const u64 scale = Pow10U64[decimals];
    u64 frac = units % scale;
    for (int i = 0; i < decimals; ++i) {
        *--p = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    if (decimals > 0)
        *--p = '.';
    p = UnsignedDigits(p, units / scale);
    if (x < 0)
        *--p = '-';
    AppendPadded(out, p, static_cast<int>(end - p), width);
}

void AppendInteger(std::string& out, int x)
{
    char buf[16];
    char* end = buf + sizeof buf;
    const bool negative = x < 0;
    char* p = UnsignedDigits(end, negative ? 0ULL - static_cast<u64>(static_cast<long long>(x))
                                           : static_cast<u64>(x));
    if (negative)
        *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
}

std::string FormatESlow(double x)
{
    std::string out;
    if (AppendNonFinite(out, x, 23))
        return out;
    const double a = std::fabs(x);
    u64 digits15 = 0;
    int e10 = 0;
    if (a != 0.0) {
        const Decimal18 d = Decimal18Slow(a);
        digits15 = (d.N + 500) / 1000;
        e10 = d.E10;
        if (digits15 == Pow10U64[15]) {
            digits15 = Pow10U64[14];
            ++e10;
        }
    }
    AppendEFrom(out, x < 0, digits15, e10);
    return out;
}

std::string FormatFixedSlow(double x, int width, int decimals)
{
    std::string out;
    if (AppendNonFinite(out, x, width))
        return out;
    const double a = std::fabs(x);
    // Decimal digits of the value, most significant first, and the power of
    // ten of the first one; rounding then works on the digit string.
    std::string digits = "0";
    int e10 = 0;
    if (a != 0.0) {
        const Decimal18 d = Decimal18Slow(a);
        digits = std::to_string(d.N);
        e10 = d.E10;
    }
    // Shift so that the digit string covers every position down to 10^-decimals.
    const int lastShown = e10 + decimals; // index of the digit of weight 10^-decimals
    std::string units;                    // the value in units of 10^-decimals
    if (lastShown < 0) {
        units.assign(1, (lastShown == -1 && digits[0] >= '5') ? '1' : '0');
    } else {
        std::string kept = digits.substr(0, std::min<std::size_t>(lastShown + 1, digits.size()));
        while (static_cast<int>(kept.size()) < lastShown + 1)
            kept += '0';
        const bool roundUp = lastShown + 1 < static_cast<int>(digits.size()) &&
                             digits[static_cast<std::size_t>(lastShown + 1)] >= '5';
        if (roundUp) {
            int i = static_cast<int>(kept.size()) - 1;
            while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9')
                kept[static_cast<std::size_t>(i--)] = '0';
            if (i < 0)
                kept = "1" + kept;
            else
                ++kept[static_cast<std::size_t>(i)];
        }
        units = kept;
    }
    while (static_cast<int>(units.size()) < decimals + 1)
        units = "0" + units;
    std::string text = units.substr(0, units.size() - static_cast<std::size_t>(decimals));
    if (decimals > 0)
        text.append(1, '.').append(units, units.size() - static_cast<std::size_t>(decimals));
    const std::string sign = x < 0 ? std::string(1, '-') : std::string();
    AppendPadded(out, (sign + text).c_str(), static_cast<int>(sign.size() + text.size()), width);
    return out;
}

std::string FormatGeneral(double x)
{
    if (std::isnan(x))
        return "NAN";
    if (std::isinf(x))
        return x > 0 ? "INF" : "-INF";
    if (x == 0.0)
        return "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));
    std::string mantissa(buf, 16); // d.dddddddddddddd
    const int e10 = std::atoi(buf + 17);
    std::string digits = mantissa.substr(0, 1) + mantissa.substr(2);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string text = x < 0 ? "-" : "";
    if (e10 < -5 || e10 >= 15) {
        text += digits.substr(0, 1);
        if (digits.size() > 1)
            text.append(1, '.').append(digits, 1);
        text += "E";
        if (e10 < 0)
            text += "-";
        text += std::to_string(std::abs(e10));
    } else if (e10 < 0) {
        text.append("0.").append(static_cast<std::size_t>(-e10 - 1), '0').append(digits);
    } else {
        const std::size_t intDigits = static_cast<std::size_t>(e10) + 1;
        if (digits.size() <= intDigits) {
            text += digits + std::string(intDigits - digits.size(), '0');
        } else {
            text.append(digits, 0, intDigits).append(1, '.').append(digits, intDigits);
        }
    }
    return text;
}

} // namespace vetra

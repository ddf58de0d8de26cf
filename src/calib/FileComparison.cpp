/*
 * Pairs two validations of one sample by row and measures how their errors and interval coverage
 * differ. CompareValidations matches the cases and runs the same pairs through one summary twice,
 * for the combined and for the corrected estimates; that summary takes its p-values from the
 * Student and McNemar functions, which rest on an incomplete beta function and on log-gamma sums.
 * The text and JSON writers only format finished results, so the comparison has to be made first.
 * ValidatedFileOf prepares the rows and figures that the JSON writer prints for each file.
 */
#include "FileComparison.h"

#include "Json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>

namespace vetra
{

namespace
{

// The continued fraction of the incomplete beta function (modified Lentz).
double betaFraction(double a, double b, double x)
{
    constexpr int MaxIterations = 300;
    constexpr double Tiny = 1e-300;
    // c and d carry the ratios of successive numerators and denominators, so the fraction is built
    // front to back as a running product in h. A denominator that comes out near zero is replaced
    // by Tiny, which keeps the next division finite.
    double c = 1, d = 1 - (a + b) * x / (a + 1);
    d = 1 / (std::abs(d) < Tiny ? Tiny : d);
    double h = d;
    for (int m = 1; m <= MaxIterations; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((a + m2 - 1) * (a + m2));
        d = 1 + aa * d;
        c = 1 + aa / c;
        d = 1 / (std::abs(d) < Tiny ? Tiny : d);
        c = std::abs(c) < Tiny ? Tiny : c;
        h *= d * c;
        // Each pass applies two coefficients, the even one above and the odd one here. Convergence
        // is judged on the odd factor alone; after MaxIterations passes the value reached so far
        // is returned without any signal.
        aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1));
        d = 1 + aa * d;
        c = 1 + aa / c;
        d = 1 / (std::abs(d) < Tiny ? Tiny : d);
        c = std::abs(c) < Tiny ? Tiny : c;
        const double step = d * c;
        h *= step;
        if (std::abs(step - 1) < 1e-15)
            break;
    }
    return h;
}

// The regularised incomplete beta function I_x(a, b).
double incompleteBeta(double a, double b, double x)
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    // The early returns leave 0 < x < 1, so both logarithms are finite. Working with lgamma avoids
    // the overflow that the gamma functions themselves would reach for large a or b.
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                  a * std::log(x) + b * std::log1p(-x));
    // The fraction converges fast only below this point, so above it the symmetry I_x(a, b) = 1 -
    // I_(1-x)(b, a) is used. With df 10, a is 5, b is 0.5 and the switch lies at 6 / 7.5 = 0.8: t
    // = 2 gives x = 10 / 14 = 0.71 and the direct form, t = 1 gives x = 10 / 11 = 0.91 and the
    // mirrored one.
    if (x < (a + 1) / (a + b + 2))
        return front * betaFraction(a, b, x) / a;
    return 1 - front * betaFraction(b, a, 1 - x) / b;
}

PairedDifference
paired(const std::vector<std::pair<const ValidationCase*, const ValidationCase*>>& pairs,
       bool corrected)
{
    PairedDifference d;
    d.N = static_cast<int>(pairs.size());
    // Without pairs the defaults stand: zero figures and both p-values 1.
    if (d.N == 0)
        return d;
    long double sumA = 0, sumB = 0, sum = 0, sumSq = 0;
    int insideA = 0, insideB = 0;
    for (const auto& [a, b] : pairs) {
        const auto error = [&](const ValidationCase* c) {
            return std::abs((corrected ? c->HazardMLA : c->MLA) - c->Age);
        };
        const auto inside = [&](const ValidationCase* c) {
            const double low = corrected ? c->HazardCILow : c->CILow;
            const double high = corrected ? c->HazardCIHigh : c->CIHigh;
            // Both limits count as inside, so an age equal to a limit is covered.
            return low <= c->Age && c->Age <= high;
        };
        const double ea = error(a), eb = error(b);
        sumA += ea;
        sumB += eb;
        sum += ea - eb;
        sumSq += static_cast<long double>(ea - eb) * (ea - eb);
        insideA += inside(a);
        insideB += inside(b);
        d.InsideOnlyA += inside(a) && !inside(b);
        d.InsideOnlyB += inside(b) && !inside(a);
    }
    const double n = d.N;
    d.InaccuracyA = static_cast<double>(sumA / n);
    d.InaccuracyB = static_cast<double>(sumB / n);
    d.MeanDifference = static_cast<double>(sum / n);
    d.CoverageA = insideA / n;
    d.CoverageB = insideB / n;
    if (d.N > 1) {
        // The sum-of-squares form needs one pass only. Differences of 1, 2 and 3 years give (14 -
        // 36 / 3) / 2 = 1, a standard error of sqrt(1 / 3) = 0.58 and t = 3.46. Rounding can push
        // the variance of nearly equal differences just below 0, which the clamp keeps away from
        // the square root.
        const double variance =
            std::max(0.0, static_cast<double>((sumSq - sum * sum / n) / (n - 1)));
        d.StandardError = std::sqrt(variance / n);
        if (d.StandardError > 0) {
            d.T = d.MeanDifference / d.StandardError;
            d.TP = StudentTwoSidedP(d.T, n - 1);
        } else {
            // With no spread the quotient is undefined: identical non-zero differences become an
            // infinite t with their sign and p 0, all-zero differences t 0 and p 1. A single pair
            // never gets here and keeps the defaults t 0 and p 1.
            d.T = d.MeanDifference == 0 ? 0 : std::copysign(HUGE_VAL, d.MeanDifference);
            d.TP = d.MeanDifference == 0 ? 1 : 0;
        }
    }
    d.McNemarP = McNemarExactP(d.InsideOnlyA, d.InsideOnlyB);
    return d;
}

std::string fmt(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::string pText(double p)
{
    // The relation sign is part of the text, so callers write only "p " before it. Four decimals
    // would show a smaller value as 0.0000, hence the "<" form.
    return p < 0.0001 ? "< 0.0001" : "= " + fmt("%.4f", p);
}

} // namespace

double StudentTwoSidedP(double t, double df)
{
    if (!std::isfinite(t))
        return 0;
    // The two tails of Student's t together equal I_x(df / 2, 1 / 2) at x = df / (df + t * t).
    // Squaring drops the sign of t, and t = 0 gives x = 1 and so p = 1.
    return incompleteBeta(df / 2, 0.5, df / (df + t * t));
}

double McNemarExactP(int onlyA, int onlyB)
{
    const int n = onlyA + onlyB;
    if (n == 0)
        return 1;
    const int k = std::min(onlyA, onlyB);
    // P(X <= k) for X ~ Binomial(n, 1/2), doubled.
    long double tail = 0;
    // The binomial terms are formed from logarithms so that large factorials do not overflow. For
    // counts 1 and 5, n is 6 and k is 1: the tail is (1 + 6) / 64 = 0.109, doubled 0.219.
    for (int i = 0; i <= k; ++i)
        tail += std::exp(std::lgamma(n + 1.0) - std::lgamma(i + 1.0) - std::lgamma(n - i + 1.0) -
                         n * std::log(2.0));
    // Doubling counts the middle term twice when the counts are equal: 3 and 3 give 2 * 42 / 64 =
    // 1.31, which is capped at 1.
    return std::min(1.0, static_cast<double>(2 * tail));
}

FileComparison CompareValidations(const ValidationResult& a, const ValidationResult& b)
{
    // The map and the pairs hold pointers into a.Cases and b.Cases, which must stay unchanged
    // until the summaries are done. If b repeats a row, its last case is used; rows found in one
    // file only drop out.
    std::map<std::size_t, const ValidationCase*> byRow;
    for (const ValidationCase& c : b.Cases)
        byRow[c.Row] = &c;
    std::vector<std::pair<const ValidationCase*, const ValidationCase*>> pairs;
    for (const ValidationCase& c : a.Cases)
        if (const auto it = byRow.find(c.Row); it != byRow.end())
            pairs.emplace_back(&c, it->second);
    return {paired(pairs, false), paired(pairs, true)};
}

std::string FileComparisonText(const FileComparison& comparison)
{
    std::ostringstream out;
    out << "Paired differences, A - B, over the " << comparison.Combined.N
        << " individuals both files estimate:\n";
    for (const bool corrected : {false, true}) {
        const PairedDifference& d = corrected ? comparison.Corrected : comparison.Combined;
        out << (corrected ? "corrected" : "combined ") << "  inaccuracy A "
            << fmt("%.2f", d.InaccuracyA) << ", B " << fmt("%.2f", d.InaccuracyB) << ", difference "
            << fmt("%.2f", d.MeanDifference) << " years (SE " << fmt("%.2f", d.StandardError)
            << "), paired t " << fmt("%.2f", d.T) << ", df " << std::max(0, d.N - 1) << ", p "
            << pText(d.TP) << "\n";
        out << "           in 95 % A " << fmt("%.1f", 100 * d.CoverageA) << " %, B "
            << fmt("%.1f", 100 * d.CoverageB) << " %; inside with A only " << d.InsideOnlyA
            << ", with B only " << d.InsideOnlyB << ", McNemar exact p " << pText(d.McNemarP)
            << "\n";
    }
    return out.str();
}

ValidatedFile ValidatedFileOf(const std::string& label, const std::string& file,
                              const std::string& sha256, ValidationResult validation,
                              const ReferenceSample& sample)
{
    ValidatedFile f;
    f.Label = label;
    f.File = file;
    f.Sha256 = sha256;
    // The order matters: the rows are derived from validation and the figures from the rows, and
    // only then is validation moved into the result.
    f.Rows = EstimatesByRow(validation, sample);
    f.Figures = FiguresOf(f.Rows, sample);
    f.Validation = std::move(validation);
    return f;
}

std::string FileComparisonJson(const ValidatedFile& a, const ValidatedFile& b,
                               const FileComparison& comparison, const ReferenceSample& sample,
                               const std::string& hazard,
                               const CrossValidationProvenance& provenance)
{
    const auto num = [](double v) { return JsonNumber(v); };
    const auto paired = [&](const PairedDifference& d) {
        return "{\"n\": " + std::to_string(d.N) + ", \"inaccuracy_a\": " + num(d.InaccuracyA) +
               ", \"inaccuracy_b\": " + num(d.InaccuracyB) +
               ", \"inaccuracy_difference\": " + num(d.MeanDifference) +
               ", \"standard_error\": " + num(d.StandardError) + ", \"t\": " + num(d.T) +
               ", \"df\": " + std::to_string(std::max(0, d.N - 1)) + ", \"t_p\": " + num(d.TP) +
               ", \"coverage_a\": " + num(d.CoverageA) + ", \"coverage_b\": " + num(d.CoverageB) +
               ", \"coverage_difference\": " + num(d.CoverageA - d.CoverageB) +
               ", \"inside_only_a\": " + std::to_string(d.InsideOnlyA) +
               ", \"inside_only_b\": " + std::to_string(d.InsideOnlyB) +
               ", \"mcnemar_exact_p\": " + num(d.McNemarP) + "}";
    };
    std::ostringstream out;
    out << "{\n\"sample\": {\"file\": " << JsonString(provenance.SampleFile)
        << ", \"sha256\": " << JsonString(provenance.SampleSha256)
        << ", \"rows\": " << sample.Rows.size() << "},\n";
    out << "\"procedure\": {\"hazard\": " << JsonString(hazard)
        << ", \"program\": " << JsonString(provenance.Program)
        << ", \"coverage_interval\": \"Wilson 95 % on the individuals\""
        << ", \"paired_tests\": \"paired t on the absolute errors, McNemar exact on inside the "
           "limits, over the individuals both files estimate\"},\n";
    out << "\"files\": [";
    for (const ValidatedFile* f : {&a, &b}) {
        out << (f == &a ? "\n" : ",\n") << "{\"label\": " << JsonString(f->Label)
            << ", \"file\": " << JsonString(f->File) << ", \"sha256\": " << JsonString(f->Sha256)
            << ",\n \"figures\": [";
        for (std::size_t i = 0; i < f->Figures.size(); ++i) {
            const FigureGroup& g = f->Figures[i];
            out << (i ? ",\n  " : "\n  ") << "{\"group\": " << JsonString(g.Kind)
                << ", \"label\": " << JsonString(g.Label)
                << ", \"combined\": " << EstimateFiguresJson(g.Combined)
                << ", \"corrected\": " << EstimateFiguresJson(g.Corrected) << "}";
        }
        out << "]}";
    }
    out << "\n],\n\"paired\": {\"combined\": " << paired(comparison.Combined)
        << ",\n \"corrected\": " << paired(comparison.Corrected) << "},\n";
    out << "\"individuals\": [";
    // The index is the sample's row, so a.Rows and b.Rows must each hold an entry for every row of
    // the same sample the comparison was made on.
    for (std::size_t row = 0; row < sample.Rows.size(); ++row)
        out << (row ? ",\n" : "\n") << "{" << RowIdentityJson(sample.Rows[row]) << ", \"" << a.Label
            << "\": {" << EstimatesJson(a.Rows[row]) << "}, \"" << b.Label << "\": {"
            << EstimatesJson(b.Rows[row]) << "}}";
    out << "\n]\n}\n";
    return out.str();
}

} // namespace vetra

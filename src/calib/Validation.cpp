#include "Validation.h"

#include "FastAnalyse.h"
#include "ParameterFileImage.h"
#include "TransitionsAnalyse.h"
#include "WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace vetra
{

namespace
{

std::string fmt(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

struct Accumulator {
    int n = 0;
    long double err = 0, absErr = 0, sqErr = 0;
    int inside = 0;
    void add(double estimate, double low, double high, double age)
    {
        const long double e = static_cast<long double>(estimate) - age;
        ++n;
        err += e;
        absErr += std::fabs(e);
        sqErr += e * e;
        inside += low <= age && age <= high ? 1 : 0;
    }
    AccuracySummary summary() const
    {
        AccuracySummary s;
        s.N = n;
        if (n == 0)
            return s;
        s.Bias = static_cast<double>(err / n);
        s.Inaccuracy = static_cast<double>(absErr / n);
        s.Rmse = static_cast<double>(std::sqrt(sqErr / n));
        s.Coverage = static_cast<double>(inside) / n;
        return s;
    }
};

// First age of the 10-year class of an age (15-19 is the first class).
int classStart(double age)
{
    if (age < 20)
        return age < MinAge ? 0 : MinAge;
    return static_cast<int>(std::floor(age / 10)) * 10;
}

std::string xmlEscape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string colour(std::uint32_t rgb)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", rgb & 0xffffffu);
    return buf;
}

} // namespace

ValidationResult ValidateSample(const ReferenceSample& sample, const std::string& parameterPath,
                                const std::string& hazard)
{
    ValidationResult result;
    // Each individual is set up and analysed on one of the pool's threads, a
    // slice of them to a task with a table of its own; the results are
    // gathered in the sample's order afterwards. The threads persist, so the
    // engine's per-thread caches stay warm.
    struct Outcome {
        bool Scored = false;
        std::exception_ptr SetUpFailure; // ends the validation, as in the sample's order
        std::string Error;               // of the analysis: this individual's failure
        ValidationCase Case;
    };
    std::vector<Outcome> outcomes(sample.Rows.size());
    const std::unique_ptr<ParameterFileImage> image = ParameterFileImage::Read(parameterPath);
    constexpr std::size_t Slice = 16;
    auto analyseSlice = [&](std::size_t slice) {
        const std::size_t end = std::min((slice + 1) * Slice, sample.Rows.size());
        for (std::size_t i = slice * Slice; i < end; ++i) {
            const ReferenceRow& row = sample.Rows[i];
            Outcome& out = outcomes[i];
            TAnalyseDataSetPtr ds;
            try {
                ds = NewAnalyseDataSet(sample.RecordOf(i), parameterPath, row.Sex, row.Race,
                                       "logit", hazard, image.get());
            } catch (...) {
                out.SetUpFailure = std::current_exception();
                continue;
            }
            if (!ds)
                continue;
            out.Scored = true;
            try {
                // Only the estimates and limits are used: the fast path gives them bit for bit.
                AnalyseForResults(ds.get());
            } catch (const std::exception& e) {
                out.Error = e.what();
                continue;
            }
            ValidationCase& c = out.Case;
            c.Name = row.Name;
            c.Age = row.Age;
            c.MLA = ds->MLA;
            c.CILow = ds->CILow;
            c.CIHigh = ds->CIHigh;
            c.HazardMLA = ds->Hazard_MLA;
            c.HazardCILow = ds->Hazard_CILow;
            c.HazardCIHigh = ds->Hazard_CIHigh;
        }
    };
    WorkerPool pool(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    pool.Run((sample.Rows.size() + Slice - 1) / Slice, analyseSlice);

    result.Cases.reserve(sample.Rows.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        Outcome& out = outcomes[i];
        if (out.SetUpFailure)
            std::rethrow_exception(out.SetUpFailure);
        if (!out.Scored)
            ++result.NotAnalysed;
        else if (!out.Error.empty())
            result.Failures.push_back(sample.Rows[i].Name + ": " + out.Error);
        else
            result.Cases.push_back(out.Case);
    }
    result.Classes = SummariseCases(result.Cases);
    return result;
}

std::vector<ValidationClass> SummariseCases(const std::vector<ValidationCase>& cases)
{
    Accumulator allCombined, allCorrected;
    std::map<int, std::pair<Accumulator, Accumulator>> byClass;
    for (const ValidationCase& c : cases) {
        allCombined.add(c.MLA, c.CILow, c.CIHigh, c.Age);
        allCorrected.add(c.HazardMLA, c.HazardCILow, c.HazardCIHigh, c.Age);
        auto& acc = byClass[classStart(c.Age)];
        acc.first.add(c.MLA, c.CILow, c.CIHigh, c.Age);
        acc.second.add(c.HazardMLA, c.HazardCILow, c.HazardCIHigh, c.Age);
    }
    std::vector<ValidationClass> out;
    out.push_back({"all", allCombined.summary(), allCorrected.summary()});
    for (const auto& [start, acc] : byClass) {
        const int end = start == 0 ? MinAge - 1 : (start == MinAge ? 19 : start + 9);
        out.push_back({std::to_string(start) + "-" + std::to_string(end), acc.first.summary(),
                       acc.second.summary()});
    }
    return out;
}

std::string ValidationReportText(const ValidationResult& result)
{
    std::ostringstream out;
    out << "            ---------- combined estimate ----------   "
           "---------- corrected estimate ---------\n";
    out << "class     n     bias  inaccuracy    RMSE  in 95 %      "
           "bias  inaccuracy    RMSE  in 95 %\n";
    auto part = [](const AccuracySummary& s) {
        return fmt("%8.2f", s.Bias) + fmt("%12.2f", s.Inaccuracy) + fmt("%8.2f", s.Rmse) +
               fmt("%8.1f %%", 100 * s.Coverage);
    };
    for (const ValidationClass& c : result.Classes) {
        char head[32];
        std::snprintf(head, sizeof head, "%-7s%6d", c.Label.c_str(), c.Combined.N);
        out << head << " " << part(c.Combined) << "  " << part(c.Corrected) << "\n";
    }
    for (const std::string& f : result.Failures)
        out << "not analysed: " << f << "\n";
    if (result.NotAnalysed > 0)
        out << result.NotAnalysed << " individuals with nothing scored were not analysed.\n";
    return out.str();
}

std::vector<PlotPrimitive> ValidationPlot(const ValidationResult& result, int width, int height)
{
    std::vector<PlotPrimitive> plot;
    const double left = 60, right = width - 20.0, top = 40, bottom = height - 50.0;
    auto px = [&](double age) {
        return left + (age - MinAge) / (MaxAge - MinAge) * (right - left);
    };
    auto py = [&](double age) {
        return bottom - (age - MinAge) / (MaxAge - MinAge) * (bottom - top);
    };
    auto line = [&](double x1, double y1, double x2, double y2, std::uint32_t c, double w) {
        AddPlotLine(plot, x1, y1, x2, y2, c, w);
    };
    auto text = [&](double x, double y, const std::string& s, int anchor, bool vertical) {
        AddPlotText(plot, x, y, s, anchor, vertical);
    };
    // Grid and axes.
    for (int a = 20; a <= 110; a += 10) {
        line(px(a), top, px(a), bottom, 0xe0e0e0, 1);
        line(left, py(a), right, py(a), 0xe0e0e0, 1);
        text(px(a), bottom + 16, std::to_string(a), 0, false);
        text(left - 6, py(a) + 4, std::to_string(a), 1, false);
    }
    line(left, bottom, right, bottom, 0x000000, 1);
    line(left, top, left, bottom, 0x000000, 1);
    text((left + right) / 2, height - 12.0, "true age (years)", 0, false);
    text(16, (top + bottom) / 2, "estimated age (years)", 0, true);
    const AccuracySummary& all =
        result.Classes.empty() ? AccuracySummary() : result.Classes[0].Combined;
    text((left + right) / 2, 22,
         "Combined estimate and 95 % limits, n = " + std::to_string(all.N) + ", " +
             fmt("%.1f", 100 * all.Coverage) + " % of ages inside the limits",
         0, false);
    // Limits, then estimates on top, then the identity line over everything.
    for (const ValidationCase& c : result.Cases)
        line(px(c.Age), py(c.CILow), px(c.Age), py(c.CIHigh), 0xa8c4e0, 1);
    for (const ValidationCase& c : result.Cases) {
        PlotPrimitive p;
        p.Kind = PlotPrimitive::Dot;
        p.X1 = px(c.Age), p.Y1 = py(c.MLA), p.X2 = 1.8, p.Colour = 0x1f4e99;
        plot.push_back(p);
    }
    line(px(MinAge), py(MinAge), px(MaxAge), py(MaxAge), 0xc00000, 1.5);
    return plot;
}

std::string PlotToSvg(const std::vector<PlotPrimitive>& plot, int width, int height)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height << "\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
        << "<g font-family=\"Liberation Sans, Arial, sans-serif\" font-size=\"12\">\n";
    for (const PlotPrimitive& p : plot) {
        switch (p.Kind) {
        case PlotPrimitive::Line:
            out << "<line x1=\"" << fmt("%.2f", p.X1) << "\" y1=\"" << fmt("%.2f", p.Y1)
                << "\" x2=\"" << fmt("%.2f", p.X2) << "\" y2=\"" << fmt("%.2f", p.Y2)
                << "\" stroke=\"" << colour(p.Colour) << "\" stroke-width=\""
                << fmt("%.2g", p.Width) << "\"/>\n";
            break;
        case PlotPrimitive::Dot:
            out << "<circle cx=\"" << fmt("%.2f", p.X1) << "\" cy=\"" << fmt("%.2f", p.Y1)
                << "\" r=\"" << fmt("%.2g", p.X2) << "\" fill=\"" << colour(p.Colour) << "\"/>\n";
            break;
        case PlotPrimitive::Text: {
            const char* anchor = p.Anchor < 0 ? "start" : (p.Anchor > 0 ? "end" : "middle");
            out << "<text x=\"" << fmt("%.2f", p.X1) << "\" y=\"" << fmt("%.2f", p.Y1)
                << "\" text-anchor=\"" << anchor << "\"";
            if (p.Vertical)
                out << " transform=\"rotate(-90 " << fmt("%.2f", p.X1) << " " << fmt("%.2f", p.Y1)
                    << ")\"";
            out << " fill=\"" << colour(p.Colour) << "\">" << xmlEscape(p.Label) << "</text>\n";
            break;
        }
        }
    }
    out << "</g>\n</svg>\n";
    return out.str();
}

} // namespace vetra

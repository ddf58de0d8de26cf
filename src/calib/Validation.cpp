#include "Validation.h"

#include "FastAnalyse.h"
#include "ParameterSet.h"
#include "RecordCalculation.h"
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
    // An unknown hazard is named before the file is read.
    AnalysisModelFor(hazard);
    const ParameterSet parameters = ReadParameterSet(parameterPath);
    const std::vector<RecordTrait> traits = RecordTraitsOf(parameters);
    constexpr std::size_t Slice = 16;
    auto analyseSlice = [&](std::size_t slice) {
        const std::size_t end = std::min((slice + 1) * Slice, sample.Rows.size());
        for (std::size_t i = slice * Slice; i < end; ++i) {
            const ReferenceRow& row = sample.Rows[i];
            Outcome& out = outcomes[i];
            TAnalyseDataSetPtr ds;
            try {
                ds = SetUpRecord(sample.RecordOf(i, hazard), traits, parameters).DataSet;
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

} // namespace vetra

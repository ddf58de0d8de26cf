/*
 * Measures how closely age estimates match known ages. ValidateRows passes the chosen sample rows
 * in chunks through a BatchRunner; each row that comes back becomes a case, a recorded refusal or
 * an exception that ends the run. SummariseCases then accumulates the cases overall and by age
 * class, for the combined and the corrected estimate side by side, and ValidationReportText lays
 * the summaries out as a table. ValidateSample does the same for a whole sample with a parameter
 * file still to be read.
 */
#include "Validation.h"

#include "BatchRunner.h"
#include "FastAnalyse.h"
#include "ParameterSet.h"
#include "TransitionsAnalyse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

namespace vetra
{

namespace
{

// The format must take exactly one double; text beyond 63 characters is cut.
std::string fmt(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// First age of the 10-year class of an age (15-19 is the first class).
int classStart(double age)
{
    // Ages below MinAge share class 0. From 20 on the class is the decade, so 34.7 gives 30.
    if (age < 20)
        return age < MinAge ? 0 : MinAge;
    return static_cast<int>(std::floor(age / 10)) * 10;
}

} // namespace

void AccuracyAccumulator::add(double estimate, double low, double high, double age)
{
    // Positive when the estimate is too old.
    const long double e = static_cast<long double>(estimate) - age;
    ++N;
    Error += e;
    AbsoluteError += std::fabs(e);
    SquaredError += e * e;
    Width += static_cast<long double>(high) - low;
    // Both limits count as inside. With limits 30 to 40, age 40 is Inside, age 45 adds to Below
    // and age 25 to Above.
    Inside += low <= age && age <= high ? 1 : 0;
    Above += age < low ? 1 : 0;
    Below += high < age ? 1 : 0;
}

AccuracySummary AccuracyAccumulator::summary() const
{
    AccuracySummary s;
    s.N = N;
    // Avoids dividing by zero; an empty group reports zeros throughout.
    if (N == 0)
        return s;
    s.Bias = static_cast<double>(Error / N);
    s.Inaccuracy = static_cast<double>(AbsoluteError / N);
    s.Rmse = static_cast<double>(std::sqrt(SquaredError / N));
    s.Coverage = static_cast<double>(Inside) / N;
    s.ExcludedAbove = static_cast<double>(Above) / N;
    s.ExcludedBelow = static_cast<double>(Below) / N;
    s.MeanWidth = static_cast<double>(Width / N);
    return s;
}

std::string AgeClassLabel(double age)
{
    const int start = classStart(age);
    // The starts 0, 15 and 30 give the ends 14, 19 and 39.
    const int end = start == 0 ? MinAge - 1 : (start == MinAge ? 19 : start + 9);
    return std::to_string(start) + "-" + std::to_string(end);
}

ValidationResult ValidateSample(const ReferenceSample& sample, const std::string& parameterPath,
                                const std::string& hazard)
{
    // An unknown hazard is named before the file is read.
    AnalysisModelFor(hazard);
    std::vector<std::size_t> rows(sample.Rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = i;
    return ValidateRows(sample, ReadParameterSet(parameterPath), hazard, rows, BatchThreads());
}

ValidationResult ValidateRows(const ReferenceSample& sample, const ParameterSet& parameters,
                              const std::string& hazard, const std::vector<std::size_t>& rows,
                              unsigned threads)
{
    ValidationResult result;
    // Called only for its check of the name, since this function can also be entered directly.
    AnalysisModelFor(hazard);
    const std::vector<RecordTrait> traits = RecordTraitsOf(parameters);
    // Only the estimates and limits are used: the fast path gives them bit for bit.
    BatchRunner runner(
        [&](const RecordScores& record) { return SetUpRecord(record, traits, parameters); }, true,
        threads);
    // Kept outside the reader so that each chunk continues where the last one stopped.
    std::size_t next = 0;
    const auto read = [&](std::vector<BatchRecord>& chunk) {
        for (; next < rows.size() && chunk.size() < runner.ChunkSize(); ++next) {
            BatchRecord& record = chunk.emplace_back();
            // The index in the sample, not the position in rows, because take uses it to find the
            // name and age again.
            record.Row = rows[next];
            record.Values = sample.RecordOf(rows[next], hazard);
        }
    };
    result.Cases.reserve(rows.size());
    // In the sample's order: a set-up failure ends the validation there.
    const auto take = [&](std::vector<BatchRecord>& chunk) {
        for (BatchRecord& record : chunk) {
            const ReferenceRow& row = sample.Rows[record.Row];
            if (record.Failure)
                std::rethrow_exception(record.Failure);
            const TAnalyseDataSetPtr& ds = record.Calculation.DataSet;
            // No data set means nothing was scored. This is tested before the analysis failure and
            // counted apart from it.
            if (!ds) {
                ++result.NotAnalysed;
                result.Refused.push_back({record.Row, "nothing scored"});
                continue;
            }
            if (record.AnalysisFailure) {
                // Rethrown only to get at its message. The row is noted and the run goes on,
                // unlike a set-up failure; an exception not derived from std::exception would
                // still escape.
                try {
                    std::rethrow_exception(record.AnalysisFailure);
                } catch (const std::exception& e) {
                    result.Failures.push_back(row.Name + ": " + e.what());
                    result.Refused.push_back({record.Row, e.what()});
                }
                continue;
            }
            ValidationCase& c = result.Cases.emplace_back();
            c.Row = record.Row;
            c.Name = row.Name;
            c.Age = row.Age;
            c.MLA = ds->MLA;
            c.CILow = ds->CILow;
            c.CIHigh = ds->CIHigh;
            c.HazardMLA = ds->Hazard_MLA;
            c.HazardCILow = ds->Hazard_CILow;
            c.HazardCIHigh = ds->Hazard_CIHigh;
        }
        return true;
    };
    runner.Run(read, take);
    // Has to follow Run, which fills Cases through take.
    result.Classes = SummariseCases(result.Cases);
    return result;
}

std::vector<ValidationClass> SummariseCases(const std::vector<ValidationCase>& cases)
{
    AccuracyAccumulator allCombined, allCorrected;
    // Keyed by the first age of the class, so classes come out in age order and those without
    // cases do not appear. In each pair the first is the combined estimate, the second the
    // corrected one.
    std::map<int, std::pair<AccuracyAccumulator, AccuracyAccumulator>> byClass;
    for (const ValidationCase& c : cases) {
        allCombined.add(c.MLA, c.CILow, c.CIHigh, c.Age);
        allCorrected.add(c.HazardMLA, c.HazardCILow, c.HazardCIHigh, c.Age);
        auto& acc = byClass[classStart(c.Age)];
        acc.first.add(c.MLA, c.CILow, c.CIHigh, c.Age);
        acc.second.add(c.HazardMLA, c.HazardCILow, c.HazardCIHigh, c.Age);
    }
    std::vector<ValidationClass> out;
    out.push_back({"all", allCombined.summary(), allCorrected.summary()});
    // A class start is itself an age of that class, so it yields the right label: 30 gives "30-39"
    // and 0 gives "0-14".
    for (const auto& [start, acc] : byClass)
        out.push_back({AgeClassLabel(start), acc.first.summary(), acc.second.summary()});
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
        // One count serves both halves of the line, as SummariseCases adds every case to both
        // estimates.
        std::snprintf(head, sizeof head, "%-7s%6d", c.Label.c_str(), c.Combined.N);
        out << head << " " << part(c.Combined) << "  " << part(c.Corrected) << "\n";
    }
    for (const std::string& f : result.Failures)
        out << "not analysed: " << f << "\n";
    // Unscored rows appear only as a number here; failed analyses are listed singly above.
    if (result.NotAnalysed > 0)
        out << result.NotAnalysed << " individuals with nothing scored were not analysed.\n";
    return out.str();
}

} // namespace vetra

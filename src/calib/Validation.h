#pragma once
// Accuracy of the analysis on a known-age sample: the full analysis of every
// individual, then bias, inaccuracy, RMSE and the share of true ages inside
// the 95 % limits, overall and by 10-year age class, for the combined and the
// hazard-corrected estimate.

#include "ParameterSet.h"
#include "ReferenceSample.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vetra
{

struct ValidationCase {
    std::string Name;
    double Age = 0.0;
    double MLA = 0.0, CILow = 0.0, CIHigh = 0.0;
    double HazardMLA = 0.0, HazardCILow = 0.0, HazardCIHigh = 0.0;
    std::size_t Row = 0; // of the sample
};

struct AccuracySummary {
    int N = 0;
    double Bias = 0.0;       // mean estimate - age
    double Inaccuracy = 0.0; // mean absolute error
    double Rmse = 0.0;
    double Coverage = 0.0;      // share of ages inside the 95 % limits, 0..1
    double ExcludedAbove = 0.0; // share whose limits lie wholly above the age
    double ExcludedBelow = 0.0; // share whose limits lie wholly below the age
    double MeanWidth = 0.0;     // of the 95 % limits, years
};

// Sums of estimates against known ages, summarised by summary().
struct AccuracyAccumulator {
    int N = 0;
    long double Error = 0, AbsoluteError = 0, SquaredError = 0, Width = 0;
    int Inside = 0, Above = 0, Below = 0;
    void add(double estimate, double low, double high, double age);
    AccuracySummary summary() const;
};

// The 10-year class of a known age: "15-19", "20-29", ... ("0-14" below 15).
std::string AgeClassLabel(double age);

struct ValidationClass {
    std::string Label; // "all", "15-19", "20-29", ...
    AccuracySummary Combined;
    AccuracySummary Corrected;
};

struct ValidationResult {
    std::vector<ValidationCase> Cases;
    std::vector<ValidationClass> Classes; // "all" first, then the age classes in order
    int NotAnalysed = 0;                  // rows with nothing scored
    std::vector<std::string> Failures;    // rows whose analysis failed, with the reason
    struct Refusal {
        std::size_t Row = 0;
        std::string Reason; // "nothing scored", or the analysis's failure
    };
    std::vector<Refusal> Refused; // the rows not analysed or failed, in order
};

// Sets every row up (SetUpRecord: its characteristics and scores checked) and
// analyses it, with the parameter file at parameterPath and the hazard model
// given ("archeological" or "forensic"). The first row that cannot be set up
// ends the validation with its failure.
ValidationResult ValidateSample(const ReferenceSample& sample, const std::string& parameterPath,
                                const std::string& hazard);

// The same for the given rows of the sample (in that order) with a parameter
// set already read, on threads threads (1: on the calling thread).
ValidationResult ValidateRows(const ReferenceSample& sample, const ParameterSet& parameters,
                              const std::string& hazard, const std::vector<std::size_t>& rows,
                              unsigned threads);

// Summaries of a list of cases, overall and by 10-year class.
std::vector<ValidationClass> SummariseCases(const std::vector<ValidationCase>& cases);

// The summary table as printed by vetra-cli validate.
std::string ValidationReportText(const ValidationResult& result);

} // namespace vetra

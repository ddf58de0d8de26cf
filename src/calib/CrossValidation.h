#pragma once
// Cross-validation of the whole fitting procedure on a known-age sample: the
// rows split into folds (stratified by sex and 10-year class of known age,
// seeded, the same split on every machine), a parameter file fitted as
// vetra-cli fit fits it on all folds but one, and the held-out fold estimated
// with that file. Every row is estimated once per repeat by a file that never
// saw it. The fit on every row, estimated on every row, is kept beside it: the
// in-sample figures, which flatter the file.

#include "Calibration.h"
#include "ParameterModel.h"
#include "ReferenceSample.h"
#include "Validation.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vetra
{

class Prng;

struct CrossValidationOptions {
    int Folds = 10; // 2 .. the rows of the sample; the rows: leave-one-out
    int Repeats = 1;
    std::uint64_t Seed = 1;
    std::string Hazard = "archeological";
    CalibrationOptions Fit; // as vetra-cli fit's
};

// Fold 0 .. folds - 1 of every row of the sample. The rows of each stratum
// (sex, 10-year class of known age; strata in the order of their names) are
// shuffled with rng and dealt to the folds in turn, the turn going on from
// one stratum to the next, so the folds differ in size by one row at most.
std::vector<int> AssignFolds(const ReferenceSample& sample, int folds, Prng& rng);

// The parameter file fitted on every fold but one.
struct FoldFit {
    int Repeat = 0; // 0-based
    int Fold = 0;   // 0-based
    ParameterModel Model;
    std::string Sha256; // of the file as written
    int Individuals = 0;
    std::vector<std::string> Warnings;
};

// One row estimated by the file of a fold that held it out.
struct HeldOutEstimate {
    int Repeat = 0;
    int Fold = 0;
    bool Estimated = false; // false: refused (nothing scored, or the analysis failed)
    ValidationCase Case;    // Row, Name and Age always; the estimates when Estimated
    std::string Refusal;    // why, when refused
};

// The figures of one estimate (combined or corrected) of one group of rows.
struct EstimateFigures {
    int Rows = 0;            // of the group, per repeat
    int Refused = 0;         // per repeat
    AccuracySummary Summary; // over every repeat; N per repeat
    // Wilson 95 % interval of the coverage on the N individuals; with
    // repeats, on their effective number: the individual is the unit (each
    // with its share of repeats inside), since repeats add no individuals.
    double CoverageLow = 0.0;
    double CoverageHigh = 0.0;
    double RefusedShare = 0.0; // Refused / Rows
};

struct FigureGroup {
    std::string Kind;  // "all", "sex", "population", "age class"
    std::string Label; // "all", "Female", "White", "20-29", ...
    EstimateFigures Combined, Corrected;
    // Standard deviation over repeats of each figure (0 with one repeat).
    AccuracySummary CombinedSpread, CorrectedSpread;
    EstimateFigures InSampleCombined, InSampleCorrected;
};

struct CrossValidationResult {
    int Folds = 0;
    int Repeats = 0;
    std::uint64_t Seed = 0;
    std::string Hazard;
    std::vector<std::vector<int>> FoldOf;   // [repeat][row]
    std::vector<FoldFit> Fits;              // by repeat, then fold
    std::vector<HeldOutEstimate> Estimates; // [repeat * rows + row]
    CalibrationResult InSampleFit;          // on every row
    std::vector<HeldOutEstimate> InSample;  // [row], fold 0
    std::vector<FigureGroup> Figures;       // "all", then by sex, population, age class
};

// The folds of one split: each fold's file fitted on the other folds' rows
// (people: the observed individuals of the whole sample) and its rows
// estimated; the folds side by side on the worker pool. Fits by fold,
// estimates by row.
struct FoldRound {
    std::vector<FoldFit> Fits;
    std::vector<HeldOutEstimate> Estimates;
};
FoldRound CrossValidateSplit(const ParameterModel& templ, const ReferenceSample& sample,
                             const std::vector<ObservedIndividual>& people,
                             const std::vector<int>& foldOf, int folds,
                             const CrossValidationOptions& options);

// The whole cross-validation with templ read from templPath (the analysis's
// set-up reads the rows through it). Throws std::invalid_argument for folds
// outside 2 .. rows or repeats below 1, std::runtime_error when no row has
// a scored trait, and the set-up's errors for a row it refuses.
CrossValidationResult CrossValidate(const ParameterModel& templ, const std::string& templPath,
                                    const ReferenceSample& sample,
                                    const CrossValidationOptions& options);

// A validation of one file on the sample as estimates by row of the sample
// (Repeat and Fold 0; a row not estimated keeps its reason).
std::vector<HeldOutEstimate> EstimatesByRow(const ValidationResult& validation,
                                            const ReferenceSample& sample);

// The figures of one set of estimates by row: overall, by sex, population and
// age class, with no in-sample figures beside them.
std::vector<FigureGroup> FiguresOf(const std::vector<HeldOutEstimate>& byRow,
                                   const ReferenceSample& sample);

// Wilson's 95 % interval of a share of successes among n (0 .. 1 when n is 0).
void WilsonInterval(int successes, int n, double& low, double& high);

// The tables as vetra-cli validate --folds prints them.
std::string CrossValidationText(const CrossValidationResult& result);

// Where the figures came from, named in the JSON file and the report.
struct CrossValidationProvenance {
    std::string SampleFile, SampleSha256;
    std::string TemplateFile, TemplateSha256;
    std::string Program; // "Vetra 2.0.056"
};

// JSON pieces shared by the files that hold figures and rows: one estimate's
// figures as an object; a row's line, name, sex, population and age; a row's
// "combined" and "corrected" estimates (or why it was refused) as members.
std::string EstimateFiguresJson(const EstimateFigures& figures);
std::string RowIdentityJson(const ReferenceRow& row);
std::string EstimatesJson(const HeldOutEstimate& estimate);

// Every figure and every row (known age, fold, estimates, limits, inside) as JSON.
std::string CrossValidationJson(const CrossValidationResult& result, const ReferenceSample& sample,
                                const CrossValidationProvenance& provenance);

} // namespace vetra

#pragma once
// Two parameter files validated on one sample, compared row by row: over the
// individuals both estimate, the paired difference of the absolute errors
// (with a paired t-test) and of the limits' coverage (with McNemar's exact
// test on the individuals inside the limits of one file only).

#include "CrossValidation.h"
#include "Validation.h"

#include <string>
#include <vector>

namespace vetra
{

struct PairedDifference {
    int N = 0; // individuals both files estimate
    double InaccuracyA = 0.0, InaccuracyB = 0.0;
    double MeanDifference = 0.0; // of |error with A| - |error with B|, years
    double StandardError = 0.0;  // of MeanDifference
    double T = 0.0;              // MeanDifference / StandardError, N - 1 degrees of freedom
    double TP = 1.0;             // two-sided
    double CoverageA = 0.0, CoverageB = 0.0;
    int InsideOnlyA = 0, InsideOnlyB = 0;
    double McNemarP = 1.0; // exact, two-sided
};

struct FileComparison {
    PairedDifference Combined, Corrected;
};

// Pairs the cases of a and b by their row of the sample.
FileComparison CompareValidations(const ValidationResult& a, const ValidationResult& b);

// Two-sided p of Student's t with df degrees of freedom.
double StudentTwoSidedP(double t, double df);
// Two-sided exact p of McNemar's test: the smaller count among onlyA + onlyB
// discordant pairs against a fair coin.
double McNemarExactP(int onlyA, int onlyB);

// The paired figures as vetra-cli validate prints them for two files.
std::string FileComparisonText(const FileComparison& comparison);

// One of the two files on the sample: where it came from, its estimates by
// row and its figures by group.
struct ValidatedFile {
    std::string Label; // "A", "B"
    std::string File, Sha256;
    ValidationResult Validation;
    std::vector<HeldOutEstimate> Rows; // by row of the sample
    std::vector<FigureGroup> Figures;  // "all", then by sex, population, age class
};
ValidatedFile ValidatedFileOf(const std::string& label, const std::string& file,
                              const std::string& sha256, ValidationResult validation,
                              const ReferenceSample& sample);

// Both files' figures and rows side by side, and the paired differences with
// their tests, as JSON. provenance names the sample and the program (its
// template fields are not used).
std::string FileComparisonJson(const ValidatedFile& a, const ValidatedFile& b,
                               const FileComparison& comparison, const ReferenceSample& sample,
                               const std::string& hazard,
                               const CrossValidationProvenance& provenance);

} // namespace vetra

#pragma once
// Two parameter files validated on one sample, compared row by row: over the
// individuals both estimate, the paired difference of the absolute errors
// (with a paired t-test) and of the limits' coverage (with McNemar's exact
// test on the individuals inside the limits of one file only).

#include "Validation.h"

#include <string>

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

} // namespace vetra

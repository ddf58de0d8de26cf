#pragma once
// Fitting a parameter file from a known-age reference sample: the phases of
// every individual as the analysis set-up reads them, a maximum-likelihood fit
// of every trait in every sex/race column (pooled over the columns when a
// column cannot be fitted), and Resvar of every complex and of the combined
// estimate from the consistency statistics of the reference individuals,
// judged against what the fitted model itself gives them.

#include "Observation.h"
#include "ParameterModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vetra
{

struct CalibrationOptions {
    int MinIndividuals = 30; // per trait and column, below it the pooled fit is used
    std::string SourceName;  // named in the file's comments
    std::string When;        // date and time named in the file's comments
    unsigned Threads = 0;    // for the fits side by side; 0: BatchThreads()
    // Samples drawn from the fitted model to judge Resvar by (0: Resvar 1).
    int ResvarReplicates = 40;
    std::uint64_t ResvarSeed = 1;
};

struct CalibrationResult {
    ParameterModel Model;
    std::vector<std::string> Warnings;
    int Individuals = 0;                  // rows with something scored
    std::vector<int> ComplexResvarCounts; // individuals behind each complex's Resvar
    int CombinedResvarCount = 0;
    // The mean consistency statistic per degree of freedom behind each Resvar
    // (before the floor at 1) and its standard error (0 for fewer than two).
    std::vector<double> ComplexResvarMeans, ComplexResvarErrors;
    double CombinedResvarMean = 1.0, CombinedResvarError = 0.0;
    // The same mean expected under the fitted model without extra variance
    // (the individuals' phases drawn again from it at their known ages,
    // ResvarReplicates times) and the 95 % point of a mean of as many
    // individuals there (normal, corrected for skew). A Resvar stays 1
    // unless the observed mean lies above that point; then it is the
    // observed mean over the expected one.
    std::vector<double> ComplexResvarExpected, ComplexResvarThresholds;
    double CombinedResvarExpected = 1.0, CombinedResvarThreshold = 1.0;
    int ResvarReplicates = 0;
};

// The Resvar rule: 1 unless observed lies above threshold, then observed /
// expected (at least 1), rounded to 4 decimals as the file writes it.
double ResvarFrom(double observed, double expected, double threshold);

// Name of a 0-based sex/race column in messages ("female other" ...).
std::string ColumnLabel(int column);

// Fits a, b of every transition of every trait in four columns; c, d, e are 0.
CalibrationResult Calibrate(const ParameterModel& templ,
                            const std::vector<ObservedIndividual>& individuals,
                            const CalibrationOptions& options);

} // namespace vetra

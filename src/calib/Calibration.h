#pragma once
// Fitting a parameter file from a known-age reference sample: the phases of
// every individual as the analysis set-up reads them, a maximum-likelihood fit
// of every trait in every sex/race column (pooled over the columns when a
// column cannot be fitted), and Resvar of every complex and of the combined
// estimate from the consistency statistics of the reference individuals.

#include "Observation.h"
#include "ParameterModel.h"

#include <string>
#include <vector>

namespace vetra
{

struct CalibrationOptions {
    int MinIndividuals = 30; // per trait and column, below it the pooled fit is used
    std::string SourceName;  // named in the file's comments
    std::string When;        // date and time named in the file's comments
    unsigned Threads = 0;    // for the fits side by side; 0: BatchThreads()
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
};

// How far a mean statistic per degree of freedom lies above 1, in standard
// errors (0 when the error is 0).
double ResvarExcess(double mean, double standardError);

// Name of a 0-based sex/race column in messages ("female other" ...).
std::string ColumnLabel(int column);

// Fits a, b of every transition of every trait in four columns; c, d, e are 0.
CalibrationResult Calibrate(const ParameterModel& templ,
                            const std::vector<ObservedIndividual>& individuals,
                            const CalibrationOptions& options);

} // namespace vetra

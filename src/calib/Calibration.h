#pragma once
// Fitting a parameter file from a known-age reference sample: the phases of
// every individual as the analysis set-up reads them, a maximum-likelihood fit
// of every trait in every sex/race column (pooled over the columns when a
// column cannot be fitted), and Resvar of every complex and of the combined
// estimate from the consistency statistics of the reference individuals.

#include "ParameterModel.h"
#include "ReferenceSample.h"
#include "TransitionsAnalyse.h"

#include <string>
#include <vector>

namespace vetra {

// One scored trait of one individual, with phases as the analysis uses them.
struct ObservedComponent {
    int Complex = 0; // index into ParameterModel::Complexes
    int Trait = 0;   // index into that complex's Traits
    int EnteredRight = 0, NotOutOfRight = 0, EnteredLeft = 0, NotOutOfLeft = 0;
    int ScoreRightLow = 0, ScoreRightUpper = 0, ScoreLeftLow = 0, ScoreLeftUpper = 0;
};

struct ObservedIndividual {
    std::string Name;
    double Age = 0.0;
    int Column = 0; // 0-based sex/race column
    std::vector<ObservedComponent> Components;
};

// Reads every row through the engine's own set-up (NewAnalyseDataSet over the
// rows as a table, with the file at parameterPath, whose traits must be those
// of model). Rows with nothing scored are left out.
std::vector<ObservedIndividual> ObserveSample(const ReferenceSample& sample,
                                              const ParameterModel& model,
                                              const std::string& parameterPath);

// An analysis data set for one observed individual under model's parameters
// and Resvar values, without reading any file. Null when nothing is scored.
TAnalyseDataSetPtr BuildDataSet(const ParameterModel& model, const ObservedIndividual& person);

// The engine-wide link and weight for analyses built by BuildDataSet.
void SelectAnalysisModel(const std::string& hazard);

struct CalibrationOptions {
    int MinIndividuals = 30; // per trait and column, below it the pooled fit is used
    std::string SourceName;  // named in the file's comments
    std::string When;        // date and time named in the file's comments
};

struct CalibrationResult {
    ParameterModel Model;
    std::vector<std::string> Warnings;
    int Individuals = 0;                  // rows with something scored
    std::vector<int> ComplexResvarCounts; // individuals behind each complex's Resvar
    int CombinedResvarCount = 0;
};

// Name of a 0-based sex/race column in messages ("female other" ...).
std::string ColumnLabel(int column);

// Fits a, b of every transition of every trait in four columns; c, d, e are 0.
CalibrationResult Calibrate(const ParameterModel& templ,
                            const std::vector<ObservedIndividual>& individuals,
                            const CalibrationOptions& options);

} // namespace vetra

#pragma once
// Reference individuals as the analysis sees them: the phases of every scored
// trait, read through the engine's own set-up, and an analysis data set built
// from them under a parameter model. Calibration and the consistency
// statistics both work on these.

#include "ParameterModel.h"
#include "ReferenceSample.h"
#include "TransitionsAnalyse.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vetra
{

// One scored trait of one individual, with phases as the analysis uses them.
struct ObservedComponent {
    int Complex = 0; // index into ParameterModel::Complexes
    int Trait = 0;   // index into that complex's Traits
    int EnteredRight = 0, NotOutOfRight = 0, EnteredLeft = 0, NotOutOfLeft = 0;
    int ScoreRightLow = 0, ScoreRightUpper = 0, ScoreLeftLow = 0, ScoreLeftUpper = 0;
};

struct ObservedIndividual {
    std::size_t Row = 0; // of the reference sample
    std::string Name;
    double Age = 0.0;
    int Column = 0; // 0-based sex/race column
    std::vector<ObservedComponent> Components;
};

// Reads every row through the engine's one set-up (SetUpRecord, with the file
// at parameterPath, whose traits must be those of model): a row's
// characteristics and scores are checked as a record's. Rows with nothing
// scored are left out.
std::vector<ObservedIndividual> ObserveSample(const ReferenceSample& sample,
                                              const ParameterModel& model,
                                              const std::string& parameterPath);
// The same with the parameter file already read.
std::vector<ObservedIndividual> ObserveSample(const ReferenceSample& sample,
                                              const ParameterModel& model,
                                              const ParameterSet& parameters);

// An analysis data set for one observed individual under model's parameters
// and Resvar values, without reading any file, analysed with the logit link
// and the archeological hazard. Null when nothing is scored.
TAnalyseDataSetPtr BuildDataSet(const ParameterModel& model, const ObservedIndividual& person);

} // namespace vetra

#pragma once
// The engine's side of the demography: each record's combined likelihood
// curve as the analysis computes it (before the hazard correction), and the
// curves of simulated skeletons scored like the records, for the parametric
// bootstrap.

#include "DemographyFit.h"
#include "ParameterModel.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TableAccess;
class ParameterFileImage;

namespace vetra
{

// Runs the analysis set-up and the analysis of the record SKELETON_ID = id
// with its own sex and race, and copies the combined curve. False when the
// record has nothing scored. Throws what NewAnalyseDataSet and Analyse throw.
bool RecordLikelihoodCurve(int id, ::TableAccess& table, const std::string& parameterFile,
                           const std::string& sex, const std::string& race,
                           ::ParameterFileImage* image, std::array<double, DemographyGridPoints>& curve);

// Which sides of which traits a skeleton has scored, and its sex and race.
struct ScoredSides {
    std::string Sex;
    std::string Race;
    std::vector<bool> Scored; // per LOW column of ModelScoreColumns, in order
};

class SkeletonSimulator
{
public:
    SkeletonSimulator(::ParameterModel model, std::string parameterFile);

    // The scored sides of the current record of a table (a side with a low
    // score of 1 or more and an upper score other than -1).
    ScoredSides SidesOf(::TableAccess& table, const std::string& sex,
                        const std::string& race) const;

    // One skeleton per entry of sides: an age at death drawn from model, the
    // phase of every scored trait drawn at that age in the skeleton's column,
    // its lowest score on each scored side; then each skeleton's combined
    // curve through the analysis. Deterministic in seed.
    LikelihoodCurves Simulate(const MortalityModel& model, const std::vector<ScoredSides>& sides,
                              std::uint64_t seed) const;

private:
    ::ParameterModel Model;
    std::string ParameterFile;
    std::vector<std::string> Columns; // ModelScoreColumns
};

} // namespace vetra

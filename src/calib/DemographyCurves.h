#pragma once
// The engine's side of the demography: each record's combined likelihood
// curve as the analysis computes it (before the hazard correction), and the
// curves of simulated skeletons scored like the records, for the parametric
// bootstrap.

#include "DemographyFit.h"
#include "ParameterModel.h"
#include "ParameterSet.h"
#include "ReferenceSample.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vetra
{

// Runs the analysis set-up and the analysis of a record scored on the traits
// of parameters, with its own sex and race, and copies the combined curve.
// False when the record has nothing scored. Throws what SetUpRecord and
// Analyse throw.
bool RecordLikelihoodCurve(const RecordScores& record, const ParameterSet& parameters,
                           std::array<double, DemographyGridPoints>& curve);

// Which sides of which traits a skeleton has scored, and its sex and race.
struct ScoredSides {
    std::string Sex;
    std::string Race;
    std::vector<bool> Scored; // per LOW column of ModelScoreColumns, in order
};

class SkeletonSimulator
{
public:
    explicit SkeletonSimulator(const ParameterSet& parameters);
    // The parameter file read again at parameterFile.
    SkeletonSimulator(ParameterModel model, const std::string& parameterFile);

    // The scored sides of a record (a side with a low score of 1 or more and
    // an upper score other than -1).
    ScoredSides SidesOf(const RecordScores& record, const std::string& sex,
                        const std::string& race) const;

    // One skeleton per entry of sides: an age at death drawn from model, the
    // phase of every scored trait drawn at that age in the skeleton's column,
    // its lowest score on each scored side; then each skeleton's combined
    // curve. Deterministic in seed.
    //
    // The analysis's combined curve is, up to a constant factor, the product
    // over the scored traits of the curve of a record scored on that trait
    // alone (it is a product of powers of the trait likelihoods). So the
    // analysis runs once for every column, trait and phase, and a skeleton's
    // curve is the product of its traits' curves: the same curve, without
    // an analysis per simulated skeleton. Throws EInOutError when a phase of
    // a trait has no score in its stage line.
    LikelihoodCurves Simulate(const MortalityModel& model, const std::vector<ScoredSides>& sides,
                              std::uint64_t seed);
    // The same, added to curves; several threads may simulate at once.
    void Simulate(const MortalityModel& model, const std::vector<ScoredSides>& sides,
                  std::uint64_t seed, LikelihoodCurves& curves);

    // Each record's curve as the analysis computes it, for the same draws
    // as Simulate (to check the product against the analysis).
    LikelihoodCurves SimulateThroughAnalysis(const MortalityModel& model,
                                             const std::vector<ScoredSides>& sides,
                                             std::uint64_t seed) const;

private:
    struct Drawn {
        ReferenceSample Sample;
        std::vector<int> Column;              // per row, 0-based
        std::vector<std::vector<int>> Phases; // per row and trait; 0 = not scored
    };
    Drawn Draw(const MortalityModel& model, const std::vector<ScoredSides>& sides,
               std::uint64_t seed) const;
    // Log of the single-trait curves of a column: [trait][phase - 1][grid point].
    const std::vector<std::vector<std::vector<double>>>& TraitCurves(int column);

    SkeletonSimulator(ParameterModel model, ParameterSet parameters);

    ParameterModel Model;
    ParameterSet Parameters;
    std::vector<std::string> Columns; // ModelScoreColumns
    std::vector<const TraitParameters*> Traits;
    std::vector<std::size_t> FirstSide; // per trait, its first entry of ScoredSides::Scored
    std::map<int, std::vector<std::vector<std::vector<double>>>> LogCurves; // by column
    std::mutex LogCurvesMutex; // filled on first use, from any thread
};

} // namespace vetra

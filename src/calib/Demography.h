#pragma once
// A sample's demography from its records as values: the records of a sex and
// race, each one's combined likelihood curve (on the batch runner's threads),
// the mortality models fitted and compared, the warnings, the parametric
// bootstrap, every skeleton's posterior and the life table. vetra-cli
// demography and the R package format and write what this gives.

#include "DemographyBands.h"
#include "DemographyFit.h"
#include "DemographyGoodness.h"
#include "DemographyGroups.h"
#include "DemographyModel.h"
#include "DemographyProfile.h"
#include "LifeTable.h"
#include "ModelComparison.h"
#include "ParameterSet.h"
#include "RecordScores.h"
#include "ScoreCheck.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vetra
{

// One record as the front end read it.
struct DemographyRecord {
    // Sex and Race as the selection and the set-up take them (trimmed).
    RecordScores Values;
    std::string Name;    // as individuals show it
    std::string Label;   // names the record in messages ("12 Burial 12")
    std::string Failure; // not empty: the record could not be read, and why
};

struct DemographyOptions {
    std::vector<MortalityKind> Models{MortalityKind::GompertzMakeham};
    int Replicates = 0; // of the parametric bootstrap
    std::uint64_t Seed = 1;
    int LifeTableStep = 5; // 1 or 5
    // Profile-likelihood intervals of every converged fit, beside the Wald
    // ones.
    bool ProfileIntervals = false;
    // "SEX" or "RACE": fit the chosen model to each group of that column too,
    // and test whether one model fits them all; empty: no groups.
    std::string By;
    double Growth = 0.0; // per year, -0.1 to 0.1
    // Only records of this sex and race; empty: any.
    std::string Sex;
    std::string Race;
    // Whether a record's sex or race is the one selected; empty: equal but for
    // the case of ASCII letters.
    std::function<bool(const std::string& value, const std::string& selected)> SameText;
    // The records' score columns; empty: the parameter file's traits.
    std::vector<RecordTrait> RecordTraits;
    // What the records come from, quoted when none is left.
    std::string Source = "the records";
    unsigned Threads = 0; // 0: BatchThreads()
    // Called after each replicate of the bootstrap.
    std::function<void(int done)> BootstrapProgress;
};

// An analysed record with its posterior under the model chosen.
struct DemographyIndividual {
    int SkeletonID = 0;
    std::string Name;
    std::string Sex; // in its item's spelling
    std::string Race;
    Posterior Estimate; // when a model converged
};

struct DemographyResult {
    int Records = 0;  // given
    int Matching = 0; // of the sex and race selected
    int NothingScored = 0;
    // The matching records left out, "label: why", in order.
    std::vector<std::string> LeftOut;
    std::vector<DemographyIndividual> Individuals; // in the order given
    std::vector<MortalityFit> Fits;                // in the order asked
    // Per fit: its profile intervals (asked for and converged; else empty
    // Theta), and its goodness of fit (converged).
    std::vector<ProfileIntervals> Profiles;
    std::vector<std::optional<GoodnessOfFit>> Goodness;
    // With DemographyOptions::By, the groups' fits and their test.
    std::optional<GroupComparison> Groups;
    // The cemetery's own distribution of ages at death, by smoothed EM.
    NonParametricEstimate NonParametric;
    // The converged fit with the lowest AIC (posteriors, bootstrap, life
    // table and plot use it); -1 when none converged.
    int Chosen = -1;
    ModelComparison Comparison;
    std::vector<std::string> Warnings;
    std::optional<BootstrapResult> Bootstrap;
    std::optional<LifeTable> Table; // of the chosen model
    LifeTableBand TableBand;        // from the bootstrap; empty without one
    // The sum of the posteriors on the age grid; the chosen model's hazard,
    // survival and density with their 95 % bands (from the bootstrap when 20
    // replicates settled, else from the observed information by the delta
    // method) on the age grid and at whole years; empty when none converged.
    std::vector<double> PosteriorSum;
    MortalityCurves Curves;
    MortalityCurves YearCurves;
    // What the life table and the life expectancy take for granted:
    // "assuming a stationary population", or the growth assumed.
    std::string Assumption;

    const MortalityFit* ChosenFit() const
    {
        return Chosen < 0 ? nullptr : &Fits[std::size_t(Chosen)];
    }
};

// The records handed over one at a time: false when there are no more.
using DemographySource = std::function<bool(DemographyRecord& record)>;

// Throws std::runtime_error when no record matches or none could be analysed,
// EWrongParameterVersion, and std::invalid_argument for options out of range;
// a record that fails, or a model that does not converge, is in the result.
DemographyResult EstimateDemography(const DemographySource& records, const ParameterSet& parameters,
                                    const DemographyOptions& options);
DemographyResult EstimateDemography(const std::vector<DemographyRecord>& records,
                                    const ParameterSet& parameters,
                                    const DemographyOptions& options);

// "assuming a stationary population", or "assuming a population growing by
// 1 % a year".
std::string PopulationAssumption(double growth);

// What a fit that leaves parameters undetermined still says: its mean age at
// death and life expectancy at 15 with their intervals.
std::string DeterminedText(const MortalityFit& fit, const std::string& assumption);

// " of sex S and race R" for the selection made; empty without one.
std::string SelectionText(const std::string& sex, const std::string& race);

} // namespace vetra

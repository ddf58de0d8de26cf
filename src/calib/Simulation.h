#pragma once
// Draws a reference sample from a parameter model: ages at death from a
// Gompertz-Makeham model (from 15, cut at 110), phases of every trait and side
// from the model's transitions, scores as the lowest score of each phase.
// Deterministic: the same seed gives the same file on every machine.

#include "ParameterModel.h"
#include "TransitionsAnalyse.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace vetra
{

class Prng;

struct SimulationOptions {
    int Count = 1000;
    std::uint64_t Seed = 1;
    std::string Hazard = "archeological"; // or "forensic"
    std::string Sex = "mixed";            // "Female", "Male" or "mixed" (half each)
    std::string Race = "mixed";           // "White", "Black", "Unknown" or "mixed"
    // Age at death for a uniform u in (0, 1) from another mortality model;
    // empty: the Gompertz-Makeham model of Hazard.
    std::function<double(double u)> AgeQuantile;
    // Extra variance, 0 by default. ComplexAgeSpread (years): each complex's
    // phases drawn at the age plus one normal deviate of this standard
    // deviation shared by its traits, so complexes disagree more than the
    // model allows. MisscoredShare: the share of traits whose phase is drawn
    // uniformly among the trait's phases instead, as by a scoring error.
    double ComplexAgeSpread = 0.0;
    double MisscoredShare = 0.0;
};

// The Gompertz-Makeham block of a hazard name (any case); throws
// EAssertionFailed for another name, as the analysis set-up does.
const THazardParams& HazardBlock(const std::string& hazard);

// Age at death for a uniform u in (0, 1): the inverse of the distribution of
// age at death given survival to 15, cut at 110.
double AgeAtDeathQuantile(const THazardParams& hazard, double u);

// Phase reached at age x in parameter column column (0-based): transitions
// are made one after the other, each with the link probability given the
// previous one was made. Uses one uniform per transition tried.
int DrawPhase(const TraitParameters& trait, int column, double x, Prng& rng);

// Writes the sample as CSV: SKELETON_NAME, AGE (two decimals), SEX, RACE and
// the score columns of every trait (single stage s written as LOW s, UPPER 0).
// One phase is drawn per trait; both sides of a paired trait show it.
// Throws EInOutError when a phase of a trait has no score in its stage line.
void SimulateReferenceSample(const ParameterModel& model, const SimulationOptions& options,
                             std::ostream& out);

} // namespace vetra

#pragma once
// The scores of one record checked against the traits of a parameter file before
// the set-up: a score that is no stage of its trait would be dropped or break the
// analysis, and a scored trait the file does not define would be ignored unsaid.

#include "ParameterSet.h"
#include "RecordScores.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vetra
{

// A trait of the record: the stem of its score columns, and whether it has a left
// and a right side (STEM_L_LOW ... STEM_R_UPPER) or one (STEM_LOW, STEM_UPPER).
struct RecordTrait {
    std::string stem;
    bool paired = false;
};

// The traits of a parameter set as a record's traits: for a record scored on
// the set's own traits (a reference sample's row).
std::vector<RecordTrait> RecordTraitsOf(const ParameterSet& parameters);

// The scores of a trait that are stages of it, as messages name them ("1-6",
// "1, 3-5"; "none").
std::string ValidStages(const ParameterTrait& trait);

// One side of a trait whose scores are no stages of it.
struct ScoreProblem {
    std::string trait;       // the parameter file's name of the trait
    std::string side;        // "left", "right", or "" for a trait with one side
    std::string scores;      // as stored: "9", "4-2", "-3"
    std::string validStages; // "1-6"
};

// How a message names one side of a trait (side "left", "right" or ""); none:
// the parameter file's name and the side, "DATA_PUB_RELIEF left".
using TraitNamer = std::function<std::string(const std::string& trait, const std::string& side)>;

struct ScoreCheck {
    std::vector<ScoreProblem> outOfRange;
    // Scored traits of the record that the parameter file does not define.
    std::vector<std::string> unusedTraits;

    // One message naming each offending trait and side with its valid stages.
    std::string OutOfRangeMessage(const TraitNamer& name = {}) const;
    // Which scored traits were not used.
    std::string UnusedMessage(const TraitNamer& name = {}) const;
};

// Raised when a record's scores are out of range; nothing was set up or stored.
// The check is kept, so that a front end can name the traits in its own words.
class EScoresOutOfRange : public std::runtime_error
{
public:
    explicit EScoresOutOfRange(ScoreCheck check)
        : std::runtime_error(check.OutOfRangeMessage()), Check(std::move(check))
    {
    }
    ScoreCheck Check;
};

// Checks the scores of a record against the traits of a parameter set.
ScoreCheck CheckScores(const RecordScores& record, const std::vector<RecordTrait>& traits,
                       const ParameterSet& parameters);

// CheckScores, throwing EScoresOutOfRange with its message when a score is out of range.
ScoreCheck RequireScoresInRange(const RecordScores& record, const std::vector<RecordTrait>& traits,
                                const ParameterSet& parameters);

} // namespace vetra

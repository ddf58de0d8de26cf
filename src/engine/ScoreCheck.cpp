/*
 * Judges the LOW and UPPER scores of a record against the stages a parameter file gives each
 * trait. CheckScores reads both scores of each side, collects the pairs SideInRange refuses and
 * lists scored traits the parameters lack; it only reports. RequireScoresInRange turns refused
 * pairs into an exception that carries the check, and the two message methods put a check into
 * words, through the caller's namer if there is one.
 */
#include "ScoreCheck.h"

#include <span>

namespace vetra
{

namespace
{

using Trait = ParameterTrait;

// The range test comes first because PhaseOf is indexed by the score; an entry of 0 marks a score
// that is no stage.
bool IsStage(const Trait& t, int score)
{
    return score >= 1 && score <= 9 && t.PhaseOf[score] != 0;
}

// -1 on either score is the missing-value code; 0 (or null) is no score.
bool SideInRange(const Trait& t, int low, int upper)
{
    // One -1 is enough to pass the side, whatever the other score: -1 with 12 is accepted.
    if (low == -1 || upper == -1)
        return true;
    if (low < 0 || upper < 0)
        return false;
    if (low == 0)
        return upper == 0 || IsStage(t, upper);
    // Only the two ends are looked up: with stages 1 and 3-5, the pair 1-3 passes although 2 is no
    // stage, while 4-3 fails on order.
    return IsStage(t, low) && (upper == 0 || (IsStage(t, upper) && upper >= low));
}

std::string ScoresText(int low, int upper)
{
    return upper == 0 ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(upper);
}

} // namespace

std::string ValidStages(const ParameterTrait& t)
{
    std::string text;
    for (int score = 1; score <= 9;) {
        if (t.PhaseOf[score] == 0) {
            ++score;
            continue;
        }
        int last = score;
        // The bound is tested before PhaseOf[last + 1] is read, so 9 is the highest index used.
        // With stages 1, 3, 4 and 5 the runs end at 1 and 5, giving "1, 3-5".
        while (last < 9 && t.PhaseOf[last + 1] != 0)
            ++last;
        if (!text.empty())
            text += ", ";
        text += std::to_string(score);
        if (last > score)
            text += "-" + std::to_string(last);
        score = last + 1;
    }
    return text.empty() ? "none" : text;
}

namespace
{
std::string NameOf(const TraitNamer& name, const std::string& trait, const std::string& side)
{
    if (name)
        return name(trait, side);
    return trait + (side.empty() ? "" : " " + side);
}
} // namespace

std::string ScoreCheck::OutOfRangeMessage(const TraitNamer& name) const
{
    std::string message = "Scores outside their traits' stages; nothing was calculated:";
    for (const ScoreProblem& p : outOfRange)
        message += "\n" + NameOf(name, p.trait, p.side) + ": " + p.scores + " (valid stages " +
                   p.validStages + ")";
    return message;
}

std::string ScoreCheck::UnusedMessage(const TraitNamer& name) const
{
    std::string names;
    for (const std::string& t : unusedTraits)
        names += (names.empty() ? "" : ", ") + NameOf(name, t, "");
    return "Scored traits not used, the parameter file does not define them: " + names +
           ". The other traits were calculated.";
}

std::vector<RecordTrait> RecordTraitsOf(const ParameterSet& parameters)
{
    std::vector<RecordTrait> traits;
    for (const ParameterComplex& c : parameters.Complexes)
        for (const ParameterTrait& t : c.Traits)
            traits.push_back({t.Prefix, t.Sides != 1});
    return traits;
}

ScoreCheck CheckScores(const RecordScores& record, const std::vector<RecordTrait>& traits,
                       const ParameterSet& parameters)
{
    ScoreCheck check;
    struct Side {
        const char* name;
        const char* infix; // between the stem and LOW or UPPER
    };
    static constexpr Side Paired[] = {{"left", "_L_"}, {"right", "_R_"}};
    static constexpr Side Single[] = {{"", "_"}};
    std::string column; // a score column's name, built in place for every look-up
    const auto score = [&](const RecordTrait& trait, const Side& side, const char* bound) {
        column.assign(trait.stem).append(side.infix).append(bound);
        return record.Score(column);
    };
    for (const RecordTrait& trait : traits) {
        const std::span<const Side> sides =
            trait.paired ? std::span<const Side>(Paired) : std::span<const Side>(Single);
        const ParameterTrait* known = parameters.FindTrait(trait.stem);
        bool scored = false;
        for (const Side& side : sides) {
            const int low = score(trait, side, "LOW");
            const int upper = score(trait, side, "UPPER");
            // Only a low score marks the trait as scored: 3 with 0 does, 0 with 4 does not, and a
            // -1 on either score rules the side out.
            scored = scored || (low != 0 && low != -1 && upper != -1);
            if (known != nullptr && !SideInRange(*known, low, upper))
                check.outOfRange.push_back(
                    {trait.stem, side.name, ScoresText(low, upper), ValidStages(*known)});
        }
        // Tested after the loop over the sides, so a paired trait is named once.
        if (known == nullptr && scored)
            check.unusedTraits.push_back(trait.stem);
    }
    return check;
}

ScoreCheck RequireScoresInRange(const RecordScores& record, const std::vector<RecordTrait>& traits,
                                const ParameterSet& parameters)
{
    ScoreCheck check = CheckScores(record, traits, parameters);
    // Unused traits alone do not throw; they reach the caller in the returned check.
    if (!check.outOfRange.empty())
        throw EScoresOutOfRange(std::move(check));
    return check;
}

} // namespace vetra

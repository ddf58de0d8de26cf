#include "ScoreCheck.h"

#include "ParameterFileReader.h"
#include "RecordSetUp.h"

#include <algorithm>
#include <map>

namespace vetra
{

namespace
{

using Trait = ParameterTraits::Trait;

std::map<std::string, Trait> ReadTraits(ParameterFileReader& file)
{
    std::map<std::string, Trait> traits;
    const double version = file.ReadReal();
    if (version != ParameterVersion)
        return {};
    file.SkipLine();
    const int columns = file.ReadInteger();
    file.SkipLine();
    if (columns < 4)
        return {};
    file.SkipLine(); // the combined Resvar
    while (file.ReadInteger() > 0) {
        file.ReadNameLine(); // the complex
        file.SkipLine();     // its Resvar
        for (int sides = file.ReadInteger(); sides >= 1; sides = file.ReadInteger()) {
            Trait& t = traits[StripComment(file.ReadNameLine())];
            t.sides = sides;
            const int stages = file.ReadInteger();
            for (int score = 1; score <= 9; ++score)
                t.phaseOf[score] = file.ReadInteger();
            file.SkipLine();
            const long long lines = static_cast<long long>(std::max(stages, 0)) * columns;
            for (long long line = 0; line < lines; ++line) {
                if (file.AtEnd())
                    return {};
                file.SkipLine();
            }
        }
        file.SkipLine();
    }
    return traits;
}

std::string ValidStages(const Trait& t)
{
    std::string text;
    for (int score = 1; score <= 9;) {
        if (t.phaseOf[score] == 0) {
            ++score;
            continue;
        }
        int last = score;
        while (last < 9 && t.phaseOf[last + 1] != 0)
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

bool IsStage(const Trait& t, int score)
{
    return score >= 1 && score <= 9 && t.phaseOf[score] != 0;
}

// -1 on either score is the missing-value code; 0 (or null) is no score.
bool SideInRange(const Trait& t, int low, int upper)
{
    if (low == -1 || upper == -1)
        return true;
    if (low < 0 || upper < 0)
        return false;
    if (low == 0)
        return upper == 0 || IsStage(t, upper);
    return IsStage(t, low) && (upper == 0 || (IsStage(t, upper) && upper >= low));
}

std::string ScoresText(int low, int upper)
{
    return upper == 0 ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(upper);
}

} // namespace

std::string ScoreCheck::OutOfRangeMessage() const
{
    std::string message = "Scores outside their traits' stages; nothing was calculated:";
    for (const ScoreProblem& p : outOfRange)
        message += "\n" + p.trait + (p.side.empty() ? "" : " " + p.side) + ": " + p.scores +
                   " (valid stages " + p.validStages + ")";
    return message;
}

std::string ScoreCheck::UnusedMessage() const
{
    std::string names;
    for (const std::string& t : unusedTraits)
        names += (names.empty() ? "" : ", ") + t;
    return "Scored traits not used, the parameter file does not define them: " + names +
           ". The other traits were calculated.";
}

ParameterTraits ReadParameterTraits(const std::string& parameterFile, const std::string* text)
{
    ParameterTraits traits;
    try {
        ParameterFileReader file =
            text ? ParameterFileReader(parameterFile, *text) : ParameterFileReader(parameterFile);
        traits.byName = ReadTraits(file);
    } catch (const std::exception&) {
        traits.byName.clear();
    }
    return traits;
}

ScoreCheck CheckScores(const RecordScores& record, const std::vector<RecordTrait>& traits,
                       const ParameterTraits& fileTraits)
{
    ScoreCheck check;
    if (fileTraits.byName.empty())
        return check;
    for (const RecordTrait& trait : traits) {
        struct Side {
            const char* name;
            std::string columns;
        };
        std::vector<Side> sides;
        if (trait.paired)
            sides = {{"left", trait.stem + "_L_"}, {"right", trait.stem + "_R_"}};
        else
            sides = {{"", trait.stem + "_"}};
        const auto known = fileTraits.byName.find(trait.stem);
        bool scored = false;
        for (const Side& side : sides) {
            const int low = record.Score(side.columns + "LOW");
            const int upper = record.Score(side.columns + "UPPER");
            scored = scored || (low != 0 && low != -1 && upper != -1);
            if (known != fileTraits.byName.end() && !SideInRange(known->second, low, upper))
                check.outOfRange.push_back(
                    {trait.stem, side.name, ScoresText(low, upper), ValidStages(known->second)});
        }
        if (known == fileTraits.byName.end() && scored)
            check.unusedTraits.push_back(trait.stem);
    }
    return check;
}

ScoreCheck RequireScoresInRange(const RecordScores& record, const std::vector<RecordTrait>& traits,
                                const ParameterTraits& fileTraits)
{
    ScoreCheck check = CheckScores(record, traits, fileTraits);
    if (!check.outOfRange.empty())
        throw EScoresOutOfRange(check.OutOfRangeMessage());
    return check;
}

} // namespace vetra

/*
 * Keeps scores under upper-case column names: SetScore converts the name before storing, while
 * Score tries the given spelling first, then upper case, and throws if both miss.
 */
#include "RecordScores.h"

#include "EngineErrors.h"
#include "EngineText.h"

namespace vetra
{

int RecordScores::Score(const std::string& Column) const
{
    auto it = Scores.find(Column);
    if (it == Scores.end())
        it = Scores.find(UpperCase(Column));
    if (it == Scores.end())
        throw ETableError("Field '" + Column + "' not found in table TAData");
    return it->second;
}

void RecordScores::SetScore(const std::string& Column, int Value)
{
    Scores[UpperCase(Column)] = Value;
}

} // namespace vetra

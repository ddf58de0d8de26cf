#pragma once
// A skeleton record's inputs to the analysis as a value: who it is, its
// characteristics and its scores by column. The store builds it from a row,
// calibration from a reference-sample row, tests from a literal; any thread may
// read it.

#include <map>
#include <string>

namespace vetra
{

struct RecordScores {
    int SkeletonID = 0;
    std::string Name;
    // The characteristics as stored; an empty or blank one is missing.
    std::string Sex;
    std::string Race;
    std::string Hazard;
    // Score columns by name, upper case ("DATA_PUB_RELIEF_R_LOW"); no score is 0.
    std::map<std::string, int> Scores;

    // The score in a column (any case). A column the record does not have
    // throws ETableError naming it.
    int Score(const std::string& Column) const;
    // Sets the score of a column (any case).
    void SetScore(const std::string& Column, int Value);
};

} // namespace vetra

#pragma once
// A known-age reference sample: one row per individual with AGE in years,
// SEX, RACE and the score columns of the skeleton table (empty = unscored).
// Read as CSV (the dialect of Csv.h, as vetra-cli import reads it) and checked against the traits
// of a parameter model.

#include "ParameterModel.h"
#include "RecordScores.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace vetra
{

struct ReferenceRow {
    int Line = 0; // line of the CSV file, for messages
    std::string Name;
    double Age = 0.0;
    std::string Sex;
    std::string Race;
    std::vector<int> Scores; // aligned with ReferenceSample::ScoreColumns; 0 = unscored
};

struct ReferenceSample {
    std::vector<std::string> ScoreColumns; // every score column of the model, in model order
    std::vector<ReferenceRow> Rows;

    // Index of a score column (upper case name), or -1.
    int ColumnIndex(const std::string& name) const;
    // Row i as the engine reads a record: SKELETON_ID i + 1, its name, sex,
    // race and scores, and the hazard the caller analyses the sample with. A
    // row without sex or race is "Unknown" in it, which takes the same column
    // as no sex or race (female, not black).
    RecordScores RecordOf(std::size_t i, const std::string& hazard) const;
};

// The score columns of every trait of the model, in file order.
std::vector<std::string> ModelScoreColumns(const ParameterModel& model);

// Reads and checks a reference sample. Refuses, with EInOutError
// "FILE, line N, column C: problem": a quote that is never closed or text
// after a closing quote, a file without AGE, an age that is not a
// number, is negative or is above 130 years, a column that is neither a score
// column of the model nor a column of the skeleton table, a score that is not
// an integer or lies outside its trait's scores, and an upper score below its
// low score.
ReferenceSample ReadReferenceSample(const std::string& path, const ParameterModel& model);
ReferenceSample ReadReferenceSample(std::istream& in, const std::string& name,
                                    const ParameterModel& model);

} // namespace vetra

#pragma once
// What the R functions share: the parameter set an R object carries, and a
// data frame of records read as the engine's records.

#include "DemographyModel.h"
#include "ParameterSet.h"
#include "RecordCalculation.h"
#include "RecordScores.h"
#include "ScoreCheck.h"

#include <Rcpp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vetra::r
{

// The fields of a ta_parameters object for the bytes of a parameter file
// (parsed here: a damaged file is refused).
Rcpp::List ParametersObject(const std::string& Path, const std::string& Bytes);

// The parameter set of a ta_parameters object, parsed from the bytes it kept.
ParameterSet ParametersOf(const Rcpp::List& Parameters);

// The options the calibration functions read alike from their arguments.
// A seed given as text, a whole number up to 18446744073709551615; throws
// std::invalid_argument otherwise.
std::uint64_t SeedOf(const std::string& Seed);
// A mortality model by its name; throws std::invalid_argument naming Choices
// ("gompertz, gompertz-makeham or siler") for any other.
MortalityKind MortalityKindOf(const std::string& Name, const std::string& Choices);

// A string of a character vector, NA as empty, in UTF-8.
std::string StringAt(const Rcpp::CharacterVector& Values, R_xlen_t Row);

// Records as the R side hands them over: SKELETON_NAME, SEX, RACE, HAZARDFUNC
// and the score columns (numbers, NA for no score).
class RecordColumns
{
public:
    RecordColumns(const Rcpp::List& Records, const ParameterSet& Parameters);

    R_xlen_t Count() const { return Names.size(); }
    // The traits whose score columns the records have.
    const std::vector<RecordTrait>& Traits() const { return RecordTraits; }
    // Record Row, SKELETON_ID Row + 1. A trait of the parameter file without
    // columns is unscored. Throws std::invalid_argument for a score that is no
    // whole number.
    RecordScores Record(R_xlen_t Row) const;

private:
    Rcpp::CharacterVector Names, Sex, Race, Hazard;
    std::vector<std::string> ScoreNames;
    std::vector<Rcpp::NumericVector> Scores;
    std::vector<std::string> AbsentColumns;
    std::vector<RecordTrait> RecordTraits;
};

// The one record of Records set up and analysed on the exact path, every
// curve filled. Throws the set-up's failures, and "No data to analyze." when
// nothing is scored; scored traits the file does not define are an R warning.
TRecordCalculation AnalyseOneRecord(const Rcpp::List& Records, const ParameterSet& Parameters);

} // namespace vetra::r

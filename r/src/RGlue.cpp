/*
 * Turns what R passes in into the engine's types and runs a single record through the analysis. A
 * parameter set is parsed again from the bytes held in the R object, and the records' columns are
 * matched against it once, when RecordColumns is built. Record then reads one row at a time from
 * those stored columns, and AnalyseOneRecord chains these steps for a list holding exactly one
 * record. Bad input surfaces as a C++ exception, while unused traits raise only an R warning.
 */
#include "RGlue.h"

#include "EngineText.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace vetra::r
{

namespace
{

std::string BytesOf(const Rcpp::RawVector& Raw)
{
    return std::string(reinterpret_cast<const char*>(Raw.begin()), std::size_t(Raw.size()));
}

bool EndsWith(const std::string& Text, const std::string& End)
{
    // The strict size test means a column named just "_LOW" does not match, so a matched column
    // has a non-empty stem.
    return Text.size() > End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

// The stem and sides of a score column's trait; an empty stem for a column
// that is no score column.
RecordTrait TraitOfColumn(const std::string& Column)
{
    // The longer endings must be tried first: "X_R_LOW" also ends in "_LOW" and would otherwise
    // give the stem "X_R" instead of "X".
    for (const char* end : {"_R_LOW", "_R_UPPER", "_L_LOW", "_L_UPPER"})
        if (EndsWith(Column, end))
            return {Column.substr(0, Column.size() - std::string(end).size()), true};
    for (const char* end : {"_LOW", "_UPPER"})
        if (EndsWith(Column, end))
            return {Column.substr(0, Column.size() - std::string(end).size()), false};
    return {};
}

std::vector<std::string> ScoreColumnsOf(const ParameterTrait& Trait)
{
    if (Trait.Sides == 1)
        return {Trait.Prefix + "_LOW", Trait.Prefix + "_UPPER"};
    return {Trait.Prefix + "_R_LOW", Trait.Prefix + "_R_UPPER", Trait.Prefix + "_L_LOW",
            Trait.Prefix + "_L_UPPER"};
}

} // namespace

ParameterSet ParametersOf(const Rcpp::List& Parameters)
{
    const std::string path = Rcpp::as<std::string>(Parameters["path"]);
    return ParseParameterSet(path, BytesOf(Parameters["bytes"]));
}

std::uint64_t SeedOf(const std::string& Seed)
{
    std::size_t used = 0;
    std::uint64_t seed = 0;
    try {
        // stoull stops at the first character it cannot use, so "12x" gives used = 2 against a
        // size of 3 and is refused below. Empty text and values beyond 64 bits throw instead, and
        // end up with used = 0.
        seed = std::stoull(Seed, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stoull would wrap a negative number round.
    if (used == 0 || used != Seed.size() || Seed[0] == '-')
        throw std::invalid_argument("seed needs a whole number from 0 to 18446744073709551615");
    return seed;
}

MortalityKind MortalityKindOf(const std::string& Name, const std::string& Choices)
{
    const auto kind = ParseMortalityName(Name);
    if (!kind)
        throw std::invalid_argument("unknown model '" + Name + "': " + Choices);
    return *kind;
}

std::string StringAt(const Rcpp::CharacterVector& Values, R_xlen_t Row)
{
    const SEXP value = STRING_ELT(Values, Row);
    // R keeps one shared NA string object, so comparing pointers is enough; the text "NA" is a
    // different object and is kept.
    if (value == NA_STRING)
        return {};
    return Rf_translateCharUTF8(value);
}

RecordColumns::RecordColumns(const Rcpp::List& Records, const ParameterSet& Parameters)
    : Names(Records["SKELETON_NAME"]), Sex(Records["SEX"]), Race(Records["RACE"]),
      Hazard(Records["HAZARDFUNC"])
{
    const Rcpp::List scores = Records["scores"];
    const Rcpp::CharacterVector names = scores.names();
    std::set<std::string> stems;
    std::set<std::string> present;
    for (R_xlen_t i = 0; i < scores.size(); ++i) {
        const std::string name = UpperCase(StringAt(names, i));
        ScoreNames.push_back(name);
        Scores.push_back(scores[i]);
        present.insert(name);
        const RecordTrait trait = TraitOfColumn(name);
        // insert reports true only for a new stem, so "X_LOW" and "X_UPPER" add one trait, in the
        // order of first appearance.
        if (!trait.stem.empty() && stems.insert(trait.stem).second)
            RecordTraits.push_back(trait);
    }
    // Worked out once here so that Record can fill these columns for each row without going
    // through the parameter set again.
    for (const ParameterComplex& complex : Parameters.Complexes)
        for (const ParameterTrait& trait : complex.Traits)
            for (const std::string& column : ScoreColumnsOf(trait))
                if (!present.count(UpperCase(column)))
                    AbsentColumns.push_back(UpperCase(column));
}

RecordScores RecordColumns::Record(R_xlen_t Row) const
{
    RecordScores record;
    record.SkeletonID = int(Row + 1);
    record.Name = StringAt(Names, Row);
    record.Sex = StringAt(Sex, Row);
    record.Race = StringAt(Race, Row);
    record.Hazard = StringAt(Hazard, Row);
    for (const std::string& column : AbsentColumns)
        record.Scores[column] = 0;
    for (std::size_t c = 0; c < ScoreNames.size(); ++c) {
        const double value = Scores[c][Row];
        // R's numeric NA is a NaN, so this catches both; 0 stands for no score, as for the absent
        // columns.
        if (std::isnan(value)) {
            record.Scores[ScoreNames[c]] = 0;
            continue;
        }
        // 3.0 passes and 2.5 does not. An infinity equals its own trunc, so the size limit is what
        // stops it, and that limit also keeps the cast to int in range.
        if (value != std::trunc(value) || std::fabs(value) > 1e9) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", value);
            throw std::invalid_argument(ScoreNames[c] + ": " + text + " is not a score");
        }
        record.Scores[ScoreNames[c]] = int(value);
    }
    return record;
}

TRecordCalculation AnalyseOneRecord(const Rcpp::List& Records, const ParameterSet& Parameters)
{
    const RecordColumns columns(Records, Parameters);
    if (columns.Count() != 1)
        throw std::invalid_argument("one record is needed, not " + std::to_string(columns.Count()));
    TRecordCalculation calculation = SetUpRecord(columns.Record(0), columns.Traits(), Parameters);
    if (!calculation.DataSet)
        throw std::runtime_error("No data to analyze.");
    if (!calculation.Scores.unusedTraits.empty())
        Rcpp::warning(calculation.Scores.UnusedMessage());
    AnalyseRecord(calculation);
    return calculation;
}

} // namespace vetra::r

#pragma once
// The calculation of one skeleton record, the same for every front end: its
// characteristics checked, its scores checked, set up, analysed, the results
// stored and the analysis report written. The window and the command-line tool
// add only their own wording, progress and threading; the three steps are
// separate so that a batch can set up and store on one thread and analyse on
// others.

#include "AnalyseDataSet.h"
#include "RecordScores.h"
#include "ResultWriter.h"
#include "ScoreCheck.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vetra
{

// The columns of a record's characteristics, in the order they are checked.
inline constexpr const char* CharacteristicFields[] = {"SEX", "RACE", "HAZARDFUNC"};

// A characteristic of the record is missing; Field is its column ("SEX", ...).
class EMissingCharacteristic : public std::runtime_error
{
public:
    explicit EMissingCharacteristic(const std::string& field)
        : std::runtime_error(field + " is empty"), Field(field)
    {
    }
    std::string Field;
};

// A characteristic is missing when it is empty or holds only blanks (a null
// column reads as empty): neither names a sex, race or hazard.
bool CharacteristicMissing(const std::string& Value);

struct TRecordCharacteristics {
    std::string Sex;
    std::string Race;
    std::string Hazard;
};

// The characteristics of a record, the sex in its item's spelling; throws
// EMissingCharacteristic for the first one missing, EUnknownSex for a sex
// that is no item.
TRecordCharacteristics RequireCharacteristics(const RecordScores& Record);

// Where a record's parameters come from: the file named, read for this record
// (the window's Calculate), or the set a batch read once at its start, or the
// failure of that reading, met by each record as if it had read the file.
struct TParameterSource {
    std::string FileName;
    std::shared_ptr<const ParameterSet> Set;
    std::exception_ptr Failure;
};

// The file read once for a batch: its set, or the failure of reading it.
TParameterSource ReadParameterSource(const std::string& FileName);

// One record between its set-up and the storing of its results.
struct TRecordCalculation {
    int SkeletonID = 0;
    TRecordCharacteristics Characteristics; // as checked, the sex in its item's spelling
    ScoreCheck Scores;                      // its unusedTraits are for the caller to say
    TAnalyseDataSetPtr DataSet;             // null: nothing scored
    StoredResults Results;                  // by AnalyseRecord; all null when nothing was scored
};

// Checks the characteristics and the scores of a record and sets it up with
// its sex, race and hazard: the one set-up of every front end. Throws
// EMissingCharacteristic, EUnknownSex, EScoresOutOfRange (nothing set up), or
// what NewAnalyseDataSet throws. RecordTraits: the score columns of the record
// (RecordTraitsOf for a record scored on the set's own traits).
TRecordCalculation SetUpRecord(const RecordScores& Record,
                               const std::vector<RecordTrait>& RecordTraits,
                               const ParameterSet& Parameters);
// The same from a parameter source; a failure of its reading is met after the
// characteristics and the hazard's name are checked.
TRecordCalculation SetUpRecord(const RecordScores& Record,
                               const std::vector<RecordTrait>& RecordTraits,
                               const TParameterSource& Parameters);

// Analyses the set-up record and gives its stored results; any thread may run
// it. ResultsOnly: only the stored results are wanted, not the report, so the
// fast path may give them.
void AnalyseRecord(TRecordCalculation& Calculation, bool ResultsOnly = false);

// Writes the analysis report to each of ReportPaths (left as they are when
// nothing was scored). EInOutError for a report propagates.
void WriteReports(const TRecordCalculation& Calculation,
                  const std::vector<std::string>& ReportPaths);

} // namespace vetra

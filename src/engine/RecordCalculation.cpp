/*
 * Takes one skeleton record from its raw fields to stored results and reports, in three steps that
 * callers run in order: SetUpRecord, AnalyseRecord, WriteReports. A TRecordCalculation carries the
 * state between them; a null DataSet in it means that nothing was scored. Parameters arrive as a
 * finished set or as a source whose reading may have failed, and both forms end in the same
 * set-up.
 */
#include "RecordCalculation.h"

#include "AnalysisReport.h"
#include "EngineText.h"
#include "FastAnalyse.h"
#include "RecordSetUp.h"
#include "SexItems.h"
#include "TransitionsAnalyse.h"

namespace vetra
{

bool CharacteristicMissing(const std::string& Value)
{
    return TrimText(Value).empty();
}

TRecordCharacteristics RequireCharacteristics(const RecordScores& Record)
{
    // Paired by index with CharacteristicFields, so both must keep the same order, or the
    // exception would name the wrong column.
    const std::string* values[] = {&Record.Sex, &Record.Race, &Record.Hazard};
    for (int i = 0; i < 3; ++i)
        if (CharacteristicMissing(*values[i]))
            throw EMissingCharacteristic(CharacteristicFields[i]);
    return {RequireSexItem(Record.Sex), Record.Race, Record.Hazard};
}

TRecordCalculation SetUpRecord(const RecordScores& Record,
                               const std::vector<RecordTrait>& RecordTraits,
                               const ParameterSet& Parameters)
{
    TRecordCalculation calculation;
    calculation.Characteristics = RequireCharacteristics(Record);
    const TRecordCharacteristics& c = calculation.Characteristics;
    // Comes before the data set is made, so scores out of range throw with nothing set up.
    calculation.Scores = RequireScoresInRange(Record, RecordTraits, Parameters);
    calculation.SkeletonID = Record.SkeletonID;
    calculation.DataSet = LoadParameterSet(Record, Parameters, ParameterColumnFor(c.Sex, c.Race),
                                           AnalysisModelFor(c.Hazard));
    // The analysis report names the characteristics the analysis was run with.
    if (calculation.DataSet) {
        calculation.DataSet->Sex = c.Sex;
        calculation.DataSet->Race = c.Race;
        calculation.DataSet->HazardFunc = c.Hazard;
    } else {
        // Nothing scored: its results are all null, so that storing them clears
        // what an earlier calculation of other scores left.
        calculation.Results = StoreResults(nullptr);
    }
    return calculation;
}

TRecordCalculation SetUpRecord(const RecordScores& Record,
                               const std::vector<RecordTrait>& RecordTraits,
                               const TParameterSource& Parameters)
{
    // Checked before any file is read, so a missing characteristic is reported ahead of an
    // unreadable file.
    const TRecordCharacteristics c = RequireCharacteristics(Record);
    // A source that already holds a set or a failure is used as it is; otherwise the file is read
    // anew on each call.
    const TParameterSource source = Parameters.Set || Parameters.Failure
                                        ? Parameters
                                        : ReadParameterSource(Parameters.FileName);
    if (source.Failure) {
        // An unknown hazard is named before the file's failure.
        AnalysisModelFor(c.Hazard);
        std::rethrow_exception(source.Failure);
    }
    return SetUpRecord(Record, RecordTraits, *source.Set);
}

TParameterSource ReadParameterSource(const std::string& FileName)
{
    TParameterSource source;
    source.FileName = FileName;
    try {
        source.Set = std::make_shared<const ParameterSet>(ReadParameterSet(FileName));
    } catch (...) {
        // Any exception is kept, not thrown, so a batch can start and each record meets the same
        // failure in SetUpRecord.
        source.Failure = std::current_exception();
    }
    return source;
}

void AnalyseRecord(TRecordCalculation& Calculation, bool ResultsOnly)
{
    if (ResultsOnly)
        AnalyseForResults(Calculation.DataSet.get());
    else
        Analyse(Calculation.DataSet.get());
    // Stored after either path, replacing the earlier Results.
    Calculation.Results = StoreResults(Calculation.DataSet.get());
}

void WriteReports(const TRecordCalculation& Calculation,
                  const std::vector<std::string>& ReportPaths)
{
    // An exception for one path ends the loop, and the paths after it are not written.
    for (const std::string& path : ReportPaths)
        WriteAnalyseTree(Calculation.DataSet.get(), path);
}

} // namespace vetra

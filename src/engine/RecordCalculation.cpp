#include "RecordCalculation.h"

#include "AnalysisReport.h"
#include "EngineText.h"
#include "FastAnalyse.h"
#include "ResultWriter.h"
#include "TransitionsAnalyse.h"

namespace vetra
{

bool CharacteristicMissing(TableAccess& Record, const std::string& Field)
{
    return Record.FieldIsNull(Field) || TrimText(Record.FieldAsText(Field)).empty();
}

TRecordCharacteristics RequireCharacteristics(TableAccess& Record)
{
    std::string values[3];
    for (int i = 0; i < 3; ++i) {
        const std::string field = CharacteristicFields[i];
        if (CharacteristicMissing(Record, field))
            throw EMissingCharacteristic(field);
        values[i] = Record.FieldAsText(field);
    }
    return {values[0], values[1], values[2]};
}

TRecordCalculation SetUpRecord(TableAccess& Record, const std::vector<RecordTrait>& RecordTraits,
                               const TParameterSource& Parameters)
{
    const TRecordCharacteristics c = RequireCharacteristics(Record);
    TRecordCalculation calculation;
    if (Parameters.Traits != nullptr)
        calculation.Scores = RequireScoresInRange(Record, RecordTraits, *Parameters.Traits);
    else
        calculation.Scores =
            RequireScoresInRange(Record, RecordTraits, ReadParameterTraits(Parameters.FileName));
    calculation.SkeletonID = Record.FieldAsInteger("SKELETON_ID");
    calculation.DataSet = NewAnalyseDataSet(calculation.SkeletonID, Record, Parameters.FileName,
                                            c.Sex, c.Race, "logit", c.Hazard, Parameters.Image);
    return calculation;
}

void AnalyseRecord(TRecordCalculation& Calculation, bool ResultsOnly)
{
    if (ResultsOnly)
        AnalyseForResults(Calculation.DataSet.get());
    else
        Analyse(Calculation.DataSet.get());
}

void StoreRecord(TableAccess& Record, const TRecordCalculation& Calculation,
                 const std::vector<std::string>& ReportPaths)
{
    StoreResults(Calculation.SkeletonID, Record, Calculation.DataSet.get());
    for (const std::string& path : ReportPaths)
        WriteAnalyseTree(Calculation.DataSet.get(), path);
}

TRecordCalculation CalculateRecord(TableAccess& Record,
                                   const std::vector<RecordTrait>& RecordTraits,
                                   const TParameterSource& Parameters,
                                   const std::vector<std::string>& ReportPaths)
{
    TRecordCalculation calculation = SetUpRecord(Record, RecordTraits, Parameters);
    AnalyseRecord(calculation);
    StoreRecord(Record, calculation, ReportPaths);
    return calculation;
}

} // namespace vetra

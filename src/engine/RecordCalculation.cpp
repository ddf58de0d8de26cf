#include "RecordCalculation.h"

#include "AnalysisReport.h"
#include "EngineText.h"
#include "FastAnalyse.h"
#include "TransitionsAnalyse.h"

namespace vetra
{

bool CharacteristicMissing(const std::string& Value)
{
    return TrimText(Value).empty();
}

TRecordCharacteristics RequireCharacteristics(const RecordScores& Record)
{
    const std::string* values[] = {&Record.Sex, &Record.Race, &Record.Hazard};
    for (int i = 0; i < 3; ++i)
        if (CharacteristicMissing(*values[i]))
            throw EMissingCharacteristic(CharacteristicFields[i]);
    return {Record.Sex, Record.Race, Record.Hazard};
}

TRecordCalculation SetUpRecord(const RecordScores& Record,
                               const std::vector<RecordTrait>& RecordTraits,
                               const TParameterSource& Parameters)
{
    const TRecordCharacteristics c = RequireCharacteristics(Record);
    TRecordCalculation calculation;
    if (Parameters.Traits != nullptr)
        calculation.Scores = RequireScoresInRange(Record, RecordTraits, *Parameters.Traits);
    else
        calculation.Scores =
            RequireScoresInRange(Record, RecordTraits, ReadParameterTraits(Parameters.FileName));
    calculation.SkeletonID = Record.SkeletonID;
    calculation.DataSet = NewAnalyseDataSet(Record, Parameters.FileName, c.Sex, c.Race, "logit",
                                            c.Hazard, Parameters.Image);
    return calculation;
}

void AnalyseRecord(TRecordCalculation& Calculation, bool ResultsOnly)
{
    if (ResultsOnly)
        AnalyseForResults(Calculation.DataSet.get());
    else
        Analyse(Calculation.DataSet.get());
    Calculation.Results = StoreResults(Calculation.DataSet.get());
}

void WriteReports(const TRecordCalculation& Calculation,
                  const std::vector<std::string>& ReportPaths)
{
    for (const std::string& path : ReportPaths)
        WriteAnalyseTree(Calculation.DataSet.get(), path);
}

} // namespace vetra

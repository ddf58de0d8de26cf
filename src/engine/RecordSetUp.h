#pragma once
// The set-up of a data set from a skeleton record: the record's scores read
// against a parameter set. The results go back through ResultWriter.h.

#include "AnalyseDataSet.h"
#include "ParameterSet.h"
#include "RecordScores.h"

#include <string>

namespace vetra
{

// Reads the record's scores with the given sex/race column (1 .. 4) against
// Parameters into a data set analysed with Model (its column count taken from
// the set). Returns null when no trait is scored.
TAnalyseDataSetPtr LoadParameterSet(const RecordScores& Record, const ParameterSet& Parameters,
                                    int Column, const TAnalysisModel& Model);

} // namespace vetra

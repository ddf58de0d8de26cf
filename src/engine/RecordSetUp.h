#pragma once
// The set-up of a data set from a skeleton record: the record's scores read
// against the parameter file. The results go back through ResultWriter.h.

#include "AnalyseDataSet.h"
#include "RecordScores.h"

#include <string>

namespace vetra
{

class ParameterFileImage;

// Reads the parameter file and the record's scores with the given sex/race
// column (1 .. 4) into a data set analysed with Model (its column count taken
// from the file). Returns null when no trait is scored. ParameterFile: the
// file already read (its trait lines are kept there); null reads the file.
TAnalyseDataSetPtr LoadParameterSet(const RecordScores& Record,
                                    const std::string& ParameterFileName, int Column,
                                    const TAnalysisModel& Model,
                                    ParameterFileImage* ParameterFile = nullptr);

// The version a parameter file's first line must give.
inline constexpr double ParameterVersion = 0.11;

// Sex/race column of the parameter file: 1 female, 2 male, +2 for "black".
int ParameterColumnFor(const std::string& Sex, const std::string& Race);

// The text before the first "#", trimmed of blanks and control characters.
std::string StripComment(const std::string& Text);

} // namespace vetra

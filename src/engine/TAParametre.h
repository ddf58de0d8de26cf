#pragma once
// The parameter-file reader that builds a data set from a skeleton record,
// and the writer of the results into the record.

#include "AnalyseDataSet.h"
#include "TableAccess.h"

#include <string>

namespace vetra {

class ParameterFileImage;

// Reads the parameter file and the record SKELETON_ID = SkeletonID with the
// given sex/race column (1 .. 4) into a data set analysed with Model (its
// column count taken from the file). Returns null when no trait is scored.
// ParameterFile: the file already read (its trait lines are kept there); null
// reads the file.
TAnalyseDataSetPtr LoadParameterSet(int SkeletonID, TableAccess& DataSource,
                                    const std::string& ParameterFileName, int Column,
                                    const TAnalysisModel& Model,
                                    ParameterFileImage* ParameterFile = nullptr);

// Sex/race column of the parameter file: 1 female, 2 male, +2 for "black".
int ParameterColumnFor(const std::string& Sex, const std::string& Race);

// The text before the first "#", trimmed of blanks and control characters.
std::string StripComment(const std::string& Text);

// x rounded to one or two decimals, exact halves to the even neighbour.
double RoundOneDecimal(double x);
double RoundTwoDecimals(double x);

// Writes the 29 result columns of the record SKELETON_ID = SkeletonID (all
// null when DataSet is null) and posts it. Table failures propagate.
void StoreResults(int SkeletonID, TableAccess& Table, const TTransisionsAnalyseDataSet* DataSet);

// Clears the six result columns of a complex ("PUBIS", "AURICULAR", "SUTURES").
void ClearComplexResults(TableAccess& Table, const std::string& Complexname);
// Writes the six result columns of each complex.
void StoreComplexResults(TableAccess& Table, const std::vector<TTAComplex>& Complexes);

} // namespace vetra

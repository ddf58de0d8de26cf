#pragma once
// The analysis tree report of one analysed data set (TATree.txt): CR LF lines,
// its labels and number formats fixed.

#include "AnalyseDataSet.h"

#include <string>

namespace vetra
{

// Replaces the report file at path through SaveFile (CR LF lines). A null
// data set leaves the file untouched. Throws EInOutError when the file cannot
// be written or the path is not a regular file.
void WriteAnalyseTree(const TTransitionsAnalyseDataSet* DataSet, const std::string& path);

// The report as text, exactly as WriteAnalyseTree writes it.
std::string AnalyseTreeText(const TTransitionsAnalyseDataSet& DataSet);

} // namespace vetra

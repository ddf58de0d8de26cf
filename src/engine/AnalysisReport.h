#pragma once
// The analysis tree report of one analysed data set (TATree.txt): CR LF lines,
// its labels and number formats fixed.

#include "AnalyseDataSet.h"

#include <string>

namespace vetra
{

// Rewrites the report file at path (CR LF lines, one write). A null data set
// leaves the file untouched. Throws EInOutError when the file cannot be written.
void WriteAnalyseTree(const TTransitionsAnalyseDataSet* DataSet, const std::string& path);

// The report as text, exactly as WriteAnalyseTree writes it.
std::string AnalyseTreeText(const TTransitionsAnalyseDataSet& DataSet);

} // namespace vetra

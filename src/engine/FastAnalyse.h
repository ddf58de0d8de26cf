#pragma once
// The stored results of an analysis, fast. The exact analysis (Analyse)
// evaluates every likelihood in long double in a fixed order because the
// report prints intermediate values to 15 digits. The stored results are
// rounded to one or two decimals and need far less: the fast path runs the
// same searches in double precision, carrying with every likelihood a bound
// on its distance from the exact path's value. Where every decision of the
// searches (which grid point is highest, which way a bisection goes, whether
// a limit is open) and every rounding of a stored value is certain under
// those bounds, the stored results are the exact path's: the ages and limits
// bit for bit, the chi-square values and p after rounding. Where one is not,
// the record is analysed on the exact path.

#include "AnalyseDataSet.h"

namespace vetra
{

enum class AnalysisPath { Fast, Exact };

// Whether the fast path may be used: not when the environment variable
// VETRA_EXACT is set to anything but "" or "0" (for checking).
bool FastPathAllowed();

// The fast path alone: fills the fields that StoreResults stores (and the
// estimates' maxima), not the curves. Returns false, with the results left
// incomplete, when a decision or rounding is not certain; the record is then
// for Analyse.
bool AnalyseFast(TTransitionsAnalyseDataSet& DataSet);

// Analyses for the stored results: the fast path when it is allowed and
// certain, Analyse otherwise (whose exceptions pass through). Curves are
// filled only on the exact path, so a report needs Analyse. A null data set
// is accepted.
AnalysisPath AnalyseForResults(TTransitionsAnalyseDataSet* DataSet);

// The bounds the fast path's limits rest on, for checking: over grid cell
// Cell (ages GridAge(Cell) to GridAge(Cell + 1)), a bound on |(ln l)''| of
// the component's likelihood under the logit link, and of the model's
// weight; HUGE_VAL where none is known.
double ComponentCurvatureBound(const TTAComponent& Component, int Cell);
double WeightCurvatureBound(const TAnalysisModel& Model, int Cell);
// A bound on the chi-square density with DF degrees of freedom from X on
// (infinite at X = 0 for one degree of freedom).
double ChiSquareDensityBound(int DF, double X);

} // namespace vetra

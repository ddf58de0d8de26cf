#pragma once
// The analysis of one skeleton: set-up from a record, likelihood model,
// complex, combined and hazard-corrected estimates. The data types and the
// analysis model are in AnalyseDataSet.h, the reading of a record's scores in
// RecordSetUp.h, the writing of its results in ResultWriter.h and the analysis
// tree report in AnalysisReport.h.
//
// Stored reals are double; sums, products, ratios, logarithms and powers are
// evaluated in long double. Failures are exceptions from EngineErrors.h.

#include "AnalyseDataSet.h"
#include "EngineErrors.h"
#include "RecordScores.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vetra
{

// ---- Set-up and life cycle --------------------------------------------------

struct ParameterSet;

// Chooses link, hazard model and parameter column, then reads the record's
// scores against Parameters. Returns null when no trait is scored.
// Throws EAssertionFailed for an unknown link or hazard name, EInOutError for
// a score outside 1..9, ETableError for a score column the record lacks.
TAnalyseDataSetPtr NewAnalyseDataSet(const RecordScores& Record, const ParameterSet& Parameters,
                                     const std::string& Sex, const std::string& Race,
                                     const std::string& LinkFunctionName,
                                     const std::string& HazardFunctionName);
// The same with the parameter file read first (after the names are checked):
// also EWrongParameterVersion for a file not of version 0.11 and EInOutError
// for a missing or damaged file.
TAnalyseDataSetPtr NewAnalyseDataSet(const RecordScores& Record,
                                     const std::string& ParameterFileName, const std::string& Sex,
                                     const std::string& Race, const std::string& LinkFunctionName,
                                     const std::string& HazardFunctionName);

// Fills every result field and curve; returns DataSet (null stays null).
// A maximum search can stop below the true maximum of a complex or component
// (a flat or two-humped curve, or values too small for the tolerance), which
// shows as a statistic clearly below 0: when all phase ranges of the record are
// valid, that maximum is raised to where the combined (or complex) search met
// it higher, refined there, and the estimates are computed again from it.
// Throws EAssertionFailed when a consistency statistic is still clearly negative.
TTransitionsAnalyseDataSet* Analyse(TTransitionsAnalyseDataSet* DataSet);

// ---- Likelihood model -------------------------------------------------------

// Component and complex functions take the link of the data set's model.
// Probability of having reached phase n at age x.
double PhaseProbability(const TTAComponent& Component, int n, double x,
                        TLinkFunction Link = &LogitLink);
// Likelihood of the observed phase ranges at age x; 1e-40 instead of exact 0.
double ComponentLikelihood(const TTAComponent& Component, double x,
                           TLinkFunction Link = &LogitLink);
// Product of the normalised component likelihoods (EstimateComponents first).
double ComplexLikelihood(const TTAComplex& Complex, double x, TLinkFunction Link = &LogitLink);
// Product over the complexes of (ComplexLikelihood / ML) ^ (1 / Resvar).
double CombinedLikelihood(const TTransitionsAnalyseDataSet& DataSet, double x);

// ---- Estimates --------------------------------------------------------------

void EstimateComponents(std::vector<TTAComponent>& Components, TLinkFunction Link = &LogitLink);
// The consistency statistic -2 ln(ML) of a complex (from its ML) and of the
// combined estimate. The maximum search refines on a rescaled function, so a
// maximum can exceed 1 by rounding noise: a negative statistic of magnitude
// 1e-4 or less is taken as 0.0. A more negative one throws EAssertionFailed
// ("Chi2: Complex.Consist: <value>, <name>", line 711, or
// "Analyse,  Chi2: <value>", line 920).
double ComplexConsistency(const TTAComplex& Complex);
double CombinedConsistency(double ML);
void EstimateComplexes(std::vector<TTAComplex>& Complexes, TLinkFunction Link = &LogitLink);
// Age between A and B where the complex's relative log-likelihood crosses the
// 95 % cut-off; 0.0 when it does not cross. B is the tracked end.
double ComplexLimit(const TTAComplex& Complex, double A, double B, TLinkFunction Link = &LogitLink);
// The same for the combined (Weight = UnitWeight) or corrected curve (the weight
// with the data set's hazard parameters); returns
// the grid bound of that side when there is no crossing.
// Upper says which limit is searched (the lower from A = MLA towards B = 15,
// the upper from A = 110 towards B = MLA); the two calls coincide when the
// estimate sits at a grid bound. The six-argument form takes B = 15 as the
// lower limit.
double CombinedLimit(const TTransitionsAnalyseDataSet& DataSet, TWeightFunction Weight, double A,
                     double B, double R, double M, bool Upper);
double CombinedLimit(const TTransitionsAnalyseDataSet& DataSet, TWeightFunction Weight, double A,
                     double B, double R, double M);

} // namespace vetra

// Temporary bodies so that other layers can link while the engine is built.
#include "ChiSq.h"
#include "TAParametre.h"
#include "TransitionsAnalyse.h"

TLinkFunction LinkFunction = &LogitLink;
TWeightFunction HazardDensity = &HazardDensityGM;
THazardParams HazardParams = ArcheologicalHazardParams;
// The sex/race columns run from 1 to 4: female, male, then the same plus 2.
int ParameterColumns = 4;

// Negative, so it cannot pass for a probability; the analysis also stores -1 as PConsistency when
// there is no test.
double ChiSquareP(double, double)
{
    return -1.0;
}
double LnGamma(double)
{
    return 0.0;
}
double IncompleteGammaP(double, double, double)
{
    return 0.0;
}
// Reads nothing and ignores its arguments; the null it returns is also what a record without
// scored traits gives.
TAnalyseDataSetPtr NewAnalyseDataSet(int, TableAccess&, const std::string&, const std::string&,
                                     const std::string&, const std::string&, const std::string&)
{
    return nullptr;
}
// Hands back the caller's own pointer, null included, with no estimate made.
TTransisionsAnalyseDataSet* Analyse(TTransisionsAnalyseDataSet* DataSet)
{
    return DataSet;
}
// reset lets go of the data set and leaves the caller's pointer null, so a second call does
// nothing.
void FreeAnalyseDataSet(TAnalyseDataSetPtr& DataSet)
{
    DataSet.reset();
}
void WriteAnalyseTree(const TTransisionsAnalyseDataSet*, const std::string&) {}
std::string AnalyseTreeText(const TTransisionsAnalyseDataSet&)
{
    return {};
}
double LogitLink(double, double, double, double, double, double)
{
    return 0.0;
}
double PhaseProbability(const TTAComponent&, int, double)
{
    return 0.0;
}
double ComponentLikelihood(const TTAComponent&, double)
{
    return 0.0;
}
double ComplexLikelihood(const TTAComplex&, double)
{
    return 0.0;
}
double CombinedLikelihood(const TTransisionsAnalyseDataSet&, double)
{
    return 0.0;
}
double HazardDensityGM(double)
{
    return 0.0;
}
// 1 is the neutral weight: multiplying a likelihood by it changes nothing.
double UnitWeight(double)
{
    return 1.0;
}
void EstimateComponents(std::vector<TTAComponent>&) {}
void EstimateComplexes(std::vector<TTAComplex>&) {}
double ComplexLimit(const TTAComplex&, double, double)
{
    return 0.0;
}
double CombinedLimit(const TTransisionsAnalyseDataSet&, TWeightFunction, double, double, double,
                     double)
{
    return 0.0;
}
TAnalyseDataSetPtr LoadParameterSet(int, TableAccess&, const std::string&, int)
{
    return nullptr;
}
// Column 1, the female one, for whatever sex and race are given.
int ParameterColumnFor(const std::string&, const std::string&)
{
    return 1;
}
std::string StripComment(const std::string& Text)
{
    return Text;
}
// x comes back unrounded: 2.34 stays 2.34.
double RoundOneDecimal(double x)
{
    return x;
}
double RoundTwoDecimals(double x)
{
    return x;
}
void StoreResults(int, TableAccess&, const TTransisionsAnalyseDataSet*) {}
void ClearComplexResults(TableAccess&, const std::string&) {}
void StoreComplexResults(TableAccess&, const std::vector<TTAComplex>&) {}

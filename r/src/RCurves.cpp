// ta_curves and ta_report: one record analysed on the exact path, its curves
// as the Graph page draws them and its analysis report as TATree.txt holds it.

#include "RGlue.h"

#include "AnalysisReport.h"

using namespace vetra;

namespace
{

// Takes the likelihoods alone. The ages go to R once, as a vector of their own, so the values must
// keep the order of the curve's points.
Rcpp::NumericVector Likelihoods(const TTACurve& Curve)
{
    Rcpp::NumericVector values(CurvePointCount);
    for (int i = 0; i < CurvePointCount; ++i)
        values[i] = Curve[std::size_t(i)].Lik;
    return values;
}

} // namespace

// [[Rcpp::export(.vt_curves)]]
Rcpp::List vtCurves(Rcpp::List records, Rcpp::List parameters)
{
    const ParameterSet set = r::ParametersOf(parameters);
    const TRecordCalculation calculation = r::AnalyseOneRecord(records, set);
    // A reference into calculation, which must therefore live until the list is built.
    const TTransitionsAnalyseDataSet& data = *calculation.DataSet;
    // The ages of the combined curve serve for the complexes and the corrected curve too: point i
    // has to mean the same age in each of them.
    Rcpp::NumericVector age(CurvePointCount);
    for (int i = 0; i < CurvePointCount; ++i)
        age[i] = data.Curve[std::size_t(i)].Age;
    Rcpp::List complexes;
    for (const TTAComplex& complex : data.Complexes)
        complexes.push_back(Likelihoods(complex.Curve), complex.ComplexName);
    // "level" is the bare factor, while the combined and corrected levels are scaled by the ML
    // value of their own curve.
    return Rcpp::List::create(
        Rcpp::Named("name") = data.Name, Rcpp::Named("age") = age,
        Rcpp::Named("complexes") = complexes, Rcpp::Named("combined") = Likelihoods(data.Curve),
        Rcpp::Named("corrected") = Likelihoods(data.HazardCurve),
        Rcpp::Named("level") = double(LevelFactor),
        Rcpp::Named("combined_level") = double(LevelFactor * data.ML),
        Rcpp::Named("corrected_level") = double(LevelFactor * data.Hazard_ML));
}

// [[Rcpp::export(.vt_report)]]
std::string vtReport(Rcpp::List records, Rcpp::List parameters, std::string file)
{
    const ParameterSet set = r::ParametersOf(parameters);
    const TRecordCalculation calculation = r::AnalyseOneRecord(records, set);
    // The file is optional; the text is returned with or without it.
    if (!file.empty())
        WriteAnalyseTree(calculation.DataSet.get(), file);
    return AnalyseTreeText(*calculation.DataSet);
}

// ta_simulate, ta_fit and ta_validate: calibration's simulation, fit and
// validation on a parameter object, with the same numbers as vetra-cli
// simulate, fit and validate.

#include "RGlue.h"

#include "BatchRunner.h"
#include "Calibration.h"
#include "DemographyModel.h"
#include "ParameterModel.h"
#include "SaveFile.h"
#include "Simulation.h"
#include "Validation.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

using namespace vetra;

namespace
{

// For callers that need the model alone; vtFit and vtValidate call ParametersOf themselves because
// they use the set again later.
ParameterModel ModelOf(const Rcpp::List& Parameters)
{
    return ParameterModelOf(r::ParametersOf(Parameters));
}

} // namespace

// [[Rcpp::export(.vt_simulate)]]
std::string vtSimulate(Rcpp::List parameters, int n, std::string seed, std::string hazard,
                       std::string model, std::vector<double> theta, std::string sex,
                       std::string race, std::string out)
{
    SimulationOptions options;
    options.Count = n;
    options.Seed = r::SeedOf(seed);
    options.Hazard = hazard;
    options.Sex = sex;
    options.Race = race;
    // With an empty model name this block is skipped: AgeQuantile is not set here and theta is not
    // looked at.
    if (!model.empty()) {
        const MortalityModel mortality{
            r::MortalityKindOf(model, "gompertz, gompertz-makeham or siler"), theta};
        // The check runs before the first use of Quantile, and its message gets the prefix "theta:
        // " so that the R user sees which argument is meant.
        try {
            mortality.Check();
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(std::string("theta: ") + e.what());
        }
        // Ages that all fall within a year show no transition at all.
        const double low = mortality.Quantile(0.01);
        const double high = mortality.Quantile(0.99);
        // Written as a negation so that NaN is refused too: with a NaN quantile the comparison is
        // false and the condition true. Quantiles of 60.2 and 60.9 differ by 0.7 and are refused;
        // 60.0 and 61.0 differ by exactly 1 and pass.
        if (!(high - low >= 1.0)) {
            char text[160];
            // The 98 % is the share between the 0.01 and 0.99 quantiles taken above, so the text
            // has to change with them. snprintf cuts the message to the buffer if huge ages make
            // it too long.
            std::snprintf(text, sizeof text,
                          "theta gives a degenerate sample: 98 %% of the ages at death lie "
                          "between %.1f and %.1f years",
                          low, high);
            throw std::invalid_argument(text);
        }
        // Captures the model by value, because mortality ends with this block while the simulation
        // calls the function after it.
        options.AgeQuantile = [mortality](double u) { return mortality.Quantile(u); };
    }
    // The sample is built in memory first. A simulation that throws therefore never reaches
    // SaveFile, and the file gets the same text that R receives.
    std::ostringstream text;
    SimulateReferenceSample(ModelOf(parameters), options, text);
    if (!out.empty())
        SaveFile(out, text.str());
    return text.str();
}

namespace
{

// A reference sample given as a file, or as CSV text made from a data frame.
ReferenceSample SampleOf(const std::string& Csv, bool IsPath, const ParameterModel& Model)
{
    // Csv is a path or the CSV text itself, and only IsPath tells which; nothing is guessed from
    // the content. Text is read through a stream under the name "reference sample", as it has no
    // file name of its own.
    if (IsPath)
        return ReadReferenceSample(Csv, Model);
    std::istringstream in(Csv);
    return ReadReferenceSample(in, "reference sample", Model);
}

} // namespace

// [[Rcpp::export(.vt_fit)]]
Rcpp::List vtFit(std::string reference, bool referenceIsPath, Rcpp::List templ, int minIndividuals,
                 std::string sourceName, std::string when, std::string note, std::string out)
{
    // The template serves twice: the model made from it reads the sample and is the start for
    // Calibrate, and the set itself is needed again by ObserveSample.
    const ParameterSet set = r::ParametersOf(templ);
    const ParameterModel model = ParameterModelOf(set);
    const ReferenceSample sample = SampleOf(reference, referenceIsPath, model);
    // Calibrate gets these observations, not the rows of the sample. The returned "rows" counts
    // what was read and "individuals" what the calibration reports, so the two may differ.
    const std::vector<ObservedIndividual> people = ObserveSample(sample, model, set);
    if (people.empty())
        throw std::runtime_error(sourceName +
                                 ": no row has a scored trait, so there is nothing to fit");
    CalibrationOptions options;
    options.MinIndividuals = minIndividuals;
    options.SourceName = sourceName;
    options.When = when;
    CalibrationResult result = Calibrate(model, people, options);
    // Added after the calibration and before the model is written, so the note is in the returned
    // parameters and in the saved file alike.
    if (!note.empty())
        result.Model.Notes.push_back(note);
    std::ostringstream text;
    WriteParameterModel(result.Model, text);
    // The path names the parameter object; without an output file a plain label takes its place.
    // The object is made from the text before the save, so if that throws, no file is written.
    const std::string path = out.empty() ? "fitted parameters" : out;
    Rcpp::List parameters = r::ParametersObject(path, text.str());
    if (!out.empty())
        SaveFile(out, text.str());
    std::vector<std::string> complexes;
    std::vector<double> resvar, means, errors, expected, thresholds;
    std::vector<int> counts;
    std::vector<bool> inflated;
    // Each call appends one value to every vector. They become the columns of one data frame below
    // and must stay equally long, so a new column needs its push_back here.
    const auto add = [&](const std::string& name, double value, int count, double mean,
                         double error, double expect, double threshold) {
        complexes.push_back(name);
        resvar.push_back(value);
        counts.push_back(count);
        means.push_back(mean);
        errors.push_back(error);
        expected.push_back(expect);
        thresholds.push_back(threshold);
        // Strictly above 1: a resvar of 1.0 is not marked as inflated, 1.2 is.
        inflated.push_back(value > 1.0);
    };
    for (std::size_t c = 0; c < result.Model.Complexes.size(); ++c)
        add(result.Model.Complexes[c].Name, result.Model.Complexes[c].Resvar,
            result.ComplexResvarCounts[c], result.ComplexResvarMeans[c],
            result.ComplexResvarErrors[c], result.ComplexResvarExpected[c],
            result.ComplexResvarThresholds[c]);
    // The combined row comes last, so three complexes give four rows.
    add("combined", result.Model.Resvar, result.CombinedResvarCount, result.CombinedResvarMean,
        result.CombinedResvarError, result.CombinedResvarExpected, result.CombinedResvarThreshold);
    return Rcpp::List::create(
        Rcpp::Named("parameters") = parameters, Rcpp::Named("individuals") = result.Individuals,
        Rcpp::Named("rows") = int(sample.Rows.size()),
        Rcpp::Named("resvar") = Rcpp::DataFrame::create(
            Rcpp::Named("complex") = complexes, Rcpp::Named("resvar") = resvar,
            Rcpp::Named("individuals") = counts, Rcpp::Named("mean_chisq_df") = means,
            Rcpp::Named("se") = errors, Rcpp::Named("expected") = expected,
            Rcpp::Named("upper95") = thresholds, Rcpp::Named("inflated") = inflated,
            Rcpp::Named("stringsAsFactors") = false),
        Rcpp::Named("warnings") = result.Warnings);
}

// [[Rcpp::export(.vt_validate)]]
Rcpp::List vtValidate(Rcpp::List parameters, std::string sample, bool sampleIsPath,
                      std::string hazard)
{
    const ParameterSet set = r::ParametersOf(parameters);
    const ReferenceSample reference = SampleOf(sample, sampleIsPath, ParameterModelOf(set));
    // ValidateRows takes the indices of the rows to use. The identity list, 0, 1, 2 for three
    // rows, asks for the whole sample.
    std::vector<std::size_t> rows(reference.Rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = i;
    // The validation uses the same parameter set whose model read the sample, so traits and
    // parameters belong together.
    const ValidationResult result = ValidateRows(reference, set, hazard, rows, BatchThreads());
    const std::size_t n = result.Cases.size();
    // One vector per column, filled by case index, because R stores a data frame by columns. The H
    // fields of a case go out under "corrected", the others under "estimate", "low95" and
    // "upper95".
    std::vector<std::string> name(n);
    std::vector<double> age(n), mla(n), low(n), high(n), hmla(n), hlow(n), hhigh(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ValidationCase& c = result.Cases[i];
        name[i] = c.Name;
        age[i] = c.Age;
        mla[i] = c.MLA;
        low[i] = c.CILow;
        high[i] = c.CIHigh;
        hmla[i] = c.HazardMLA;
        hlow[i] = c.HazardCILow;
        hhigh[i] = c.HazardCIHigh;
    }
    Rcpp::DataFrame cases = Rcpp::DataFrame::create(
        Rcpp::Named("SKELETON_NAME") = name, Rcpp::Named("AGE") = age,
        Rcpp::Named("estimate") = mla, Rcpp::Named("low95") = low, Rcpp::Named("upper95") = high,
        Rcpp::Named("corrected") = hmla, Rcpp::Named("corrected_low95") = hlow,
        Rcpp::Named("corrected_upper95") = hhigh, Rcpp::Named("stringsAsFactors") = false);
    std::vector<std::string> label, estimate;
    std::vector<int> count;
    std::vector<double> bias, inaccuracy, rmse, coverage, above, below, width;
    // Each class gives two rows, combined and then corrected, with the same label, so four classes
    // make eight rows. The pointers refer into result, which stays alive through the loop, and
    // spare a copy of the summaries.
    for (const ValidationClass& c : result.Classes)
        for (const auto& [which, summary] :
             {std::pair{"combined", &c.Combined}, std::pair{"corrected", &c.Corrected}}) {
            label.push_back(c.Label);
            estimate.push_back(which);
            count.push_back(summary->N);
            bias.push_back(summary->Bias);
            inaccuracy.push_back(summary->Inaccuracy);
            rmse.push_back(summary->Rmse);
            coverage.push_back(summary->Coverage);
            above.push_back(summary->ExcludedAbove);
            below.push_back(summary->ExcludedBelow);
            width.push_back(summary->MeanWidth);
        }
    Rcpp::DataFrame classes = Rcpp::DataFrame::create(
        Rcpp::Named("class") = label, Rcpp::Named("estimate") = estimate, Rcpp::Named("n") = count,
        Rcpp::Named("bias") = bias, Rcpp::Named("inaccuracy") = inaccuracy,
        Rcpp::Named("rmse") = rmse, Rcpp::Named("coverage") = coverage,
        Rcpp::Named("stringsAsFactors") = false);
    // The report text is made from the same result as the two data frames, so they describe one
    // and the same run.
    return Rcpp::List::create(Rcpp::Named("cases") = cases, Rcpp::Named("classes") = classes,
                              Rcpp::Named("not_analysed") = result.NotAnalysed,
                              Rcpp::Named("failures") = result.Failures,
                              Rcpp::Named("report") = ValidationReportText(result));
}

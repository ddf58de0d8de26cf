/*
 * Fits a parameter file to a reference sample and reports how the fit went. The template is read
 * into a model first, because the sample is then read and observed against that model. The
 * calibration returns a new model together with its warnings and statistics. Only after that is
 * the output file written, so bad input or a failed fit ends the run by an exception before this
 * code writes anything.
 */
#include "FitCommand.h"

#include "Calibration.h"
#include "ParameterModel.h"
#include "ReferenceSample.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdio>
#include <stdexcept>

namespace vetra
{

namespace
{

const char* FitHelp =
    "Usage: vetra-cli fit --reference CSV [--template Parameters.dat] --out FILE\n"
    "                     [--min-individuals N] [--note TEXT]\n"
    "\n"
    "Fits a version 0.11 parameter file to a known-age reference sample.\n"
    "\n"
    "  --reference CSV     one row per individual: AGE in years, SEX, RACE and score\n"
    "                      columns named as in the table TAData (empty = unscored)\n"
    "  --template FILE     traits, sides, stage lines and complexes to fit\n"
    "                      (default: the window's Parameters.dat, see analyse)\n"
    "  --out FILE          the parameter file to write (four sex/race columns)\n"
    "  --min-individuals N fewer scored individuals in a column take the pooled fit\n"
    "                      (default 30)\n"
    "  --note TEXT         a line added to the notes at the end of the file\n"
    "\n"
    "Warnings (columns that fall back to the pooled fit) go to stderr.\n"
    "Exit status: 0 written, 1 failed (bad file), 2 wrong command line.\n";

} // namespace

int FitCommand::run(const QStringList& args)
{
    CliOptions options("fit", FitHelp);
    options.addValueOption("reference", "CSV");
    options.addValueOption("template", "FILE");
    options.addValueOption("out", "FILE");
    options.addValueOption("min-individuals", "N");
    options.addValueOption("note", "TEXT");
    if (!options.parse(args, 0))
        return ExitOk;
    const QString reference = options.required("reference");
    const QString out = options.required("out");
    // The default file is looked up only when no template is given.
    const QString templ =
        options.isSet("template") ? options.value("template") : defaultParameterFile();
    CalibrationOptions calibration;
    if (options.isSet("min-individuals")) {
        // Text such as "abc" or "2.5" leaves ok false, and "0" converts but fails the second test.
        // Without the option the default in CalibrationOptions stands.
        bool ok = false;
        calibration.MinIndividuals = options.value("min-individuals").toInt(&ok);
        if (!ok || calibration.MinIndividuals < 1)
            throw UsageError("--min-individuals needs a whole number of at least 1");
    }
    // Both inputs are checked before either is parsed, so a wrong template path shows up before
    // the sample is read.
    requireFile(reference, "reference sample");
    requireFile(templ, "template");

    const std::string templPath = templ.toStdString();
    const ParameterModel model = ReadParameterModel(templPath);
    const ReferenceSample sample = ReadReferenceSample(reference.toStdString(), model);
    const std::vector<ObservedIndividual> people = ObserveSample(sample, model, templPath);
    // A sample can have rows and still yield nobody here. Stopping now keeps an empty set out of
    // the calibration.
    if (people.empty())
        throw std::runtime_error(reference.toStdString() +
                                 ": no row has a scored trait, so there is nothing to fit");
    // Only the file name is passed on, without its directory.
    calibration.SourceName = QFileInfo(reference).fileName().toStdString();
    // The inner quotes make UTC literal text; unquoted letters could be taken as format codes.
    calibration.When =
        QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd hh:mm 'UTC'").toStdString();
    CalibrationResult result = Calibrate(model, people, calibration);
    // simplified() turns line breaks and runs of blanks into single spaces, so the note stays one
    // line. Being added after the calibration, it comes last in the notes.
    if (options.isSet("note"))
        result.Model.Notes.push_back(options.value("note").simplified().toStdString());
    // Printed before the file is written, so the warnings are seen even if writing fails.
    for (const std::string& w : result.Warnings)
        printError("warning: " + QString::fromStdString(w));
    WriteParameterModel(result.Model, out.toStdString());

    std::printf("Fitted %d individuals (%zu rows) into %s\n", result.Individuals,
                sample.Rows.size(), out.toLocal8Bit().constData());
    // Each Resvar beside the mean it comes from and what the fitted model
    // itself gives that mean: inflated only beyond the model's 95 % point.
    const auto resvarLine = [&](const std::string& name, double resvar, int count, double mean,
                                double error, double expected, double threshold) {
        // The verdict depends on resvar alone, not on comparing the mean with the threshold. A
        // resvar of 1.00004 therefore prints as 1.0000 and still reads "inflated", while exactly 1
        // reads "not inflated".
        std::printf("Resvar %-10s %.4f (%d individuals): mean chi-square/DF %.4f (SE %.4f), "
                    "expected %.4f under the fitted model, 95 %% up to %.4f: %s\n",
                    name.c_str(), resvar, count, mean, error, expected, threshold,
                    resvar > 1.0 ? "inflated" : "not inflated");
    };
    // The five result vectors run parallel to the model's complexes, so each needs an entry for
    // every complex, in the same order.
    for (size_t c = 0; c < result.Model.Complexes.size(); ++c)
        resvarLine(result.Model.Complexes[c].Name, result.Model.Complexes[c].Resvar,
                   result.ComplexResvarCounts[c], result.ComplexResvarMeans[c],
                   result.ComplexResvarErrors[c], result.ComplexResvarExpected[c],
                   result.ComplexResvarThresholds[c]);
    resvarLine("combined", result.Model.Resvar, result.CombinedResvarCount,
               result.CombinedResvarMean, result.CombinedResvarError, result.CombinedResvarExpected,
               result.CombinedResvarThreshold);
    std::printf("%zu warnings\n", result.Warnings.size());
    return ExitOk;
}

CliCommand FitCommand::command()
{
    return {"fit", "fit a parameter file to a known-age reference sample", FitCommand::run};
}

} // namespace vetra

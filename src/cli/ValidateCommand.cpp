#include "ValidateCommand.h"

#include "CalibrationPlots.h"
#include "ParameterModel.h"
#include "ReferenceSample.h"
#include "Validation.h"

#include <QFileInfo>

#include <cstdio>

namespace vetra {

namespace
{

const char* ValidateHelp =
    "Usage: vetra-cli validate --params FILE --sample CSV [--hazard archeological|forensic]\n"
    "                          [--plot FILE.png|FILE.svg]\n"
    "\n"
    "Runs the full analysis on every individual of a known-age sample and prints,\n"
    "overall and by 10-year age class: n, bias (mean estimate - age), inaccuracy\n"
    "(mean absolute error), RMSE and the share of true ages inside the 95 % limits,\n"
    "for the combined and for the hazard-corrected estimate.\n"
    "\n"
    "  --params FILE   the parameter file to validate\n"
    "  --sample CSV    AGE, SEX, RACE and score columns, as for vetra-cli fit\n"
    "  --hazard        mortality model of the corrected estimate (default archeological)\n"
    "  --plot FILE     estimate against age with the 95 % limits and the identity line\n"
    "\n"
    "Exit status: 0 done, 1 failed (bad file), 2 wrong command line.\n";

} // namespace

int ValidateCommand::run(const QStringList& args)
{
    CliOptions options("validate", ValidateHelp);
    options.addValueOption("params", "FILE");
    options.addValueOption("sample", "CSV");
    options.addValueOption("hazard", "NAME");
    options.addValueOption("plot", "FILE");
    if (!options.parse(args, 0))
        return ExitOk;
    const QString params = options.required("params");
    const QString samplePath = options.required("sample");
    std::string hazard = "archeological";
    if (options.isSet("hazard")) {
        const QString h = options.value("hazard").toLower();
        if (h != "archeological" && h != "forensic")
            throw UsageError("--hazard must be archeological or forensic");
        hazard = h.toStdString();
    }
    QString plot;
    if (options.isSet("plot")) {
        plot = options.value("plot");
        const QString suffix = QFileInfo(plot).suffix().toLower();
        if (suffix != "png" && suffix != "svg")
            throw UsageError("--plot needs a file name ending in .png or .svg");
    }
    requireFile(params, "parameter file");
    requireFile(samplePath, "sample");

    const ParameterModel model = ReadParameterModel(params.toStdString());
    const ReferenceSample sample = ReadReferenceSample(samplePath.toStdString(), model);
    const ValidationResult result = ValidateSample(sample, params.toStdString(), hazard);
    std::printf("Validation of %s on %s: %zu individuals analysed, hazard %s\n",
                params.toLocal8Bit().constData(), samplePath.toLocal8Bit().constData(),
                result.Cases.size(), hazard.c_str());
    std::fputs(ValidationReportText(result).c_str(), stdout);

    if (!plot.isEmpty())
        WriteFigure(ValidationFigure(result), plot);
    return ExitOk;
}

CliCommand ValidateCommand::command()
{
    return {"validate", "measure the accuracy of a parameter file on a known-age sample",
            ValidateCommand::run, true};
}

} // namespace vetra

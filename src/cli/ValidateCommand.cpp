#include "ValidateCommand.h"

#include "CalibrationPlots.h"
#include "CrossValidation.h"
#include "EngineErrors.h"
#include "FileComparison.h"
#include "ParameterModel.h"
#include "ReferenceSample.h"
#include "SaveFile.h"
#include "Sha256.h"
#include "Validation.h"
#include "ValidationReport.h"
#include "VetraVersion.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <limits>
#include <tuple>

namespace vetra
{

namespace
{

const char* ValidateHelp =
    "Usage: vetra-cli validate --params FILE --sample CSV [--hazard archeological|forensic]\n"
    "                          [--plot FILE.png|FILE.svg]\n"
    "       vetra-cli validate --params A --params B --sample CSV [--hazard ...]\n"
    "                          [--json FILE] [--report FILE.pdf]\n"
    "       vetra-cli validate --sample CSV --folds K|n [--repeats R] [--seed S]\n"
    "                          [--template FILE] [--min-individuals N] [--hazard ...]\n"
    "                          [--json FILE] [--report FILE.pdf] [--plot FILE.png|FILE.svg]\n"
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
    "With two --params, both files are validated on the sample and compared over the\n"
    "individuals both estimate: the difference of their absolute errors (paired\n"
    "t-test) and of the share inside the limits (McNemar's exact test); --json and\n"
    "--report hold both files' figures side by side, every individual's estimates\n"
    "with each file, and the paired differences.\n"
    "\n"
    "With --folds, cross-validates the fit instead: the sample is split into K folds\n"
    "(stratified by sex and 10-year age class, the same split for the same seed on\n"
    "every machine), a parameter file is fitted as vetra-cli fit does on all folds\n"
    "but one and the held-out fold is estimated with it, so every individual is\n"
    "estimated once per repeat by a file that never saw it. The figures are printed\n"
    "overall, by sex, by population (RACE) and by 10-year class, beside those of\n"
    "the fit on the whole sample estimated on itself (in-sample).\n"
    "\n"
    "  --folds K|n     folds, 2 to the rows of the sample; n: leave-one-out\n"
    "  --repeats R     splits, each with its own shuffle (default 1)\n"
    "  --seed S        of the splits (default 1)\n"
    "  --template FILE traits, stage lines and complexes to fit, as for fit\n"
    "                  (default: the window's Parameters.dat)\n"
    "  --min-individuals N  as for fit (default 30)\n"
    "  --json FILE     every figure and every individual's estimate as JSON\n"
    "  --report FILE.pdf  the validation report: sample and procedure with their\n"
    "                  SHA-256, the tables, and the plots of estimate against age,\n"
    "                  coverage and error by age class\n"
    "\n"
    "Exit status: 0 done, 1 failed (bad file), 2 wrong command line.\n";

} // namespace

namespace
{

// The --folds, --repeats and --seed numbers; usage errors name the option.
CrossValidationOptions crossValidationOptions(const CliOptions& options, std::size_t rows)
{
    CrossValidationOptions cv;
    const QString folds = options.value("folds");
    bool ok = false;
    if (folds.trimmed() == QLatin1String("n")) {
        cv.Folds = static_cast<int>(std::min<std::size_t>(rows, std::numeric_limits<int>::max()));
    } else {
        cv.Folds = folds.toInt(&ok);
        if (!ok || cv.Folds < 2)
            throw UsageError("--folds needs a whole number of at least 2, or n");
        if (static_cast<std::size_t>(cv.Folds) > rows)
            throw UsageError(QStringLiteral("--folds %1 is more than the sample's %2 rows")
                                 .arg(cv.Folds)
                                 .arg(rows)
                                 .toStdString());
    }
    if (options.isSet("repeats")) {
        cv.Repeats = options.value("repeats").toInt(&ok);
        if (!ok || cv.Repeats < 1)
            throw UsageError("--repeats needs a whole number of at least 1");
    }
    if (options.isSet("seed")) {
        cv.Seed = options.value("seed").toULongLong(&ok);
        if (!ok)
            throw UsageError("--seed needs a whole number of at least 0");
    }
    if (options.isSet("min-individuals")) {
        cv.Fit.MinIndividuals = options.value("min-individuals").toInt(&ok);
        if (!ok || cv.Fit.MinIndividuals < 1)
            throw UsageError("--min-individuals needs a whole number of at least 1");
    }
    return cv;
}

std::string fileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError("Cannot read " + path.toStdString());
    const QByteArray bytes = file.readAll();
    return Sha256Hex(std::string(bytes.constData(), std::size_t(bytes.size())));
}

} // namespace

int ValidateCommand::run(const QStringList& args)
{
    CliOptions options("validate", ValidateHelp);
    options.addValueOption("params", "FILE");
    options.addValueOption("sample", "CSV");
    options.addValueOption("hazard", "NAME");
    options.addValueOption("plot", "FILE");
    options.addValueOption("folds", "K");
    options.addValueOption("repeats", "R");
    options.addValueOption("seed", "S");
    options.addValueOption("template", "FILE");
    options.addValueOption("min-individuals", "N");
    options.addValueOption("json", "FILE");
    options.addValueOption("report", "FILE");
    if (!options.parse(args, 0))
        return ExitOk;
    const bool cross = options.isSet("folds");
    const QStringList paramsList = options.values("params");
    if (!cross) {
        for (const char* name : {"repeats", "seed", "template", "min-individuals"})
            if (options.isSet(name))
                throw UsageError(QStringLiteral("--%1 goes with --folds").arg(name).toStdString());
        if (paramsList.size() < 2)
            for (const char* name : {"json", "report"})
                if (options.isSet(name))
                    throw UsageError(QStringLiteral("--%1 goes with --folds or with two --params")
                                         .arg(name)
                                         .toStdString());
    } else if (options.isSet("params")) {
        throw UsageError("--params and --folds do not go together: cross-validation fits its "
                         "own files from --template");
    }
    if (paramsList.size() > 2)
        throw UsageError("--params is given once, or twice to compare two files");
    if (paramsList.size() == 2 && options.isSet("plot"))
        throw UsageError("--plot draws one file: give one --params");
    const QString params = cross ? QString() : options.required("params");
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
    if (cross)
        return crossValidate(options, samplePath, hazard, plot);
    if (paramsList.size() == 2)
        return compare(options, paramsList[0], paramsList[1], samplePath, hazard);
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

namespace
{

// The optional --json and --report files, each refused before any work when
// it cannot be written.
void outputsOf(const CliOptions& options, QString& json, QString& report)
{
    json = options.isSet("json") ? options.value("json") : QString();
    report = options.isSet("report") ? options.value("report") : QString();
    if (!report.isEmpty() && QFileInfo(report).suffix().toLower() != "pdf")
        throw UsageError("--report needs a file name ending in .pdf");
    for (const QString& output : {json, report})
        if (!output.isEmpty())
            if (const std::string problem =
                    SavePathProblem(QFile::encodeName(output).toStdString());
                !problem.empty())
                throw EInOutError("Cannot write " + problem);
}

CrossValidationProvenance provenanceOf(const QString& samplePath)
{
    CrossValidationProvenance provenance;
    provenance.SampleFile = QFileInfo(samplePath).absoluteFilePath().toStdString();
    provenance.SampleSha256 = fileSha256(samplePath);
    provenance.Program = std::string("Vetra ") + VetraVersion;
    return provenance;
}

} // namespace

int ValidateCommand::compare(const CliOptions& options, const QString& a, const QString& b,
                             const QString& samplePath, const std::string& hazard)
{
    QString json, report;
    outputsOf(options, json, report);
    requireFile(a, "parameter file");
    requireFile(b, "parameter file");
    requireFile(samplePath, "sample");
    const ReferenceSample sampleA =
        ReadReferenceSample(samplePath.toStdString(), ReadParameterModel(a.toStdString()));
    const ReferenceSample sampleB =
        ReadReferenceSample(samplePath.toStdString(), ReadParameterModel(b.toStdString()));
    const ValidationResult resultA = ValidateSample(sampleA, a.toStdString(), hazard);
    const ValidationResult resultB = ValidateSample(sampleB, b.toStdString(), hazard);
    for (const auto& [name, label, result] :
         {std::tuple{a, "A", &resultA}, std::tuple{b, "B", &resultB}}) {
        std::printf("%s: validation of %s on %s: %zu individuals analysed, hazard %s\n", label,
                    name.toLocal8Bit().constData(), samplePath.toLocal8Bit().constData(),
                    result->Cases.size(), hazard.c_str());
        std::fputs(ValidationReportText(*result).c_str(), stdout);
        std::fputs("\n", stdout);
    }
    const FileComparison comparison = CompareValidations(resultA, resultB);
    std::fputs(FileComparisonText(comparison).c_str(), stdout);
    if (json.isEmpty() && report.isEmpty())
        return ExitOk;

    const auto validated = [&](const char* label, const QString& path,
                               const ValidationResult& result, const ReferenceSample& sample) {
        return ValidatedFileOf(label, QFileInfo(path).absoluteFilePath().toStdString(),
                               fileSha256(path), result, sample);
    };
    const ValidatedFile fileA = validated("A", a, resultA, sampleA);
    const ValidatedFile fileB = validated("B", b, resultB, sampleB);
    const CrossValidationProvenance provenance = provenanceOf(samplePath);
    if (!json.isEmpty())
        SaveFile(QFile::encodeName(json).toStdString(),
                 FileComparisonJson(fileA, fileB, comparison, sampleA, hazard, provenance));
    if (!report.isEmpty())
        WriteComparisonReport(report, fileA, fileB, comparison, sampleA, hazard, provenance);
    return ExitOk;
}

int ValidateCommand::crossValidate(const CliOptions& options, const QString& samplePath,
                                   const std::string& hazard, const QString& plot)
{
    const QString templ =
        options.isSet("template") ? options.value("template") : defaultParameterFile();
    QString json, report;
    outputsOf(options, json, report); // refused before the fits
    requireFile(samplePath, "sample");
    requireFile(templ, "template");
    const std::string templPath = templ.toStdString();
    const ParameterModel model = ReadParameterModel(templPath);
    const ReferenceSample sample = ReadReferenceSample(samplePath.toStdString(), model);
    CrossValidationOptions cv = crossValidationOptions(options, sample.Rows.size());
    cv.Hazard = hazard;
    cv.Fit.SourceName = QFileInfo(samplePath).fileName().toStdString();
    CrossValidationResult result;
    try {
        result = CrossValidate(model, templPath, sample, cv);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(samplePath.toStdString() + ": " + e.what());
    }

    const bool leaveOneOut = static_cast<std::size_t>(cv.Folds) == sample.Rows.size();
    std::printf("Cross-validation of the fit from %s on %s: %s, %d repeat%s, seed %llu, "
                "hazard %s\n",
                templ.toLocal8Bit().constData(), samplePath.toLocal8Bit().constData(),
                leaveOneOut ? "leave-one-out"
                            : QStringLiteral("%1 folds").arg(cv.Folds).toUtf8().constData(),
                cv.Repeats, cv.Repeats == 1 ? "" : "s", static_cast<unsigned long long>(cv.Seed),
                hazard.c_str());
    std::size_t warnings = 0;
    for (const FoldFit& f : result.Fits)
        warnings += f.Warnings.size();
    std::printf("%zu rows, each estimated once per repeat by a file fitted without it; "
                "%zu fits, %zu warnings\n\n",
                sample.Rows.size(), result.Fits.size(), warnings);
    std::fputs(CrossValidationText(result).c_str(), stdout);

    CrossValidationProvenance provenance = provenanceOf(samplePath);
    provenance.TemplateFile = QFileInfo(templ).absoluteFilePath().toStdString();
    provenance.TemplateSha256 = fileSha256(templ);
    if (!json.isEmpty())
        SaveFile(QFile::encodeName(json).toStdString(),
                 CrossValidationJson(result, sample, provenance));
    if (!report.isEmpty())
        WriteValidationReport(report, result, sample, provenance);
    if (!plot.isEmpty())
        WriteFigure(HeldOutFigure(result), plot);
    return ExitOk;
}
CliCommand ValidateCommand::command()
{
    return {"validate", "measure the accuracy of a parameter file on a known-age sample",
            ValidateCommand::run, true};
}

} // namespace vetra

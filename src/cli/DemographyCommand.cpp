#include "DemographyCommand.h"

#include "BatchRunner.h"
#include "CalibrationPlots.h"
#include "Csv.h"
#include "DemographyCurves.h"
#include "DemographyFit.h"
#include "DemographyWarnings.h"
#include "EngineErrors.h"
#include "Json.h"
#include "LifeTable.h"
#include "ModelComparison.h"
#include "ParameterModel.h"
#include "RecordCalculation.h"
#include "ReferenceSample.h"
#include "SaveFile.h"
#include "ShownText.h"
#include "SkeletonColumns.h"
#include "SkeletonTable.h"
#include "TerminalProgress.h"
#include "TransitionsAnalyse.h"
#include "Validation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace vetra
{

namespace
{

const char* const Help =
    R"(Usage: vetra-cli demography --db DB [--params FILE] [--sex S] [--race R]
                            [--model LIST] [--bootstrap N] [--seed S]
                            [--life-table-step N] [--growth R] [--out DIR]

Estimates the age-at-death distribution of the sample in the table TAData of
DB from every record's combined likelihood curve at once (the curve the
analysis computes before the hazard correction, with each record's own sex
and race), by maximum marginal likelihood of a mortality model from 15 on:

  gompertz          h(t) = a exp(b t)
  gompertz-makeham  h(t) = a exp(b t) + c
  siler             h(t) = a exp(b t) + c + a1 exp(-b1 t)

with t = age - 15, cut at 110. Then each skeleton's posterior under the
fitted model. The stored results of the records are not touched.

Records with nothing scored are left out and counted; a record whose sex or
race is empty, or whose calculation fails, is reported on stderr and left out
(exit status 1).

Writes to DIR:
  individuals.csv  SKELETON_ID, SKELETON_NAME, SEX, RACE and the posterior
                   mode, mean and 95 % highest-density interval of each record
  summary.json     every model's parameters with 95 % intervals, log-likelihood,
                   AIC, convergence, mean age at death and life expectancy at 15
                   with their intervals, the comparison of the models (AIC, BIC,
                   Akaike weights, likelihood-ratio tests of the nested pairs
                   gompertz in gompertz-makeham in siler), the life table, the
                   warnings, and the counts of records
  life-table.csv   the life table of the model the posteriors use: age (start
                   of the class; 110+ the open last class), dx, lx (of 100,000
                   alive at 15), qx, Lx, Tx, ex; with --bootstrap also the 95 %
                   bands of lx and ex. It assumes a stationary population; the
                   last class holds the survivors to 110, the fitted hazard
                   carried on beyond 110, as the life expectancy at 15 takes it
  demography.svg   the fitted density with its 95 % band, the sum of the
  demography.png   posteriors, the fixed archaeological and forensic models

Options:
  --db DB         the database file, or a server as postgresql://user@host/dbname
  --params FILE   the parameter file (default: the window's Parameters.dat, see
                  analyse)
  --sex S         only records of this sex (case ignored)
  --race R        only records of this race (case ignored)
  --model LIST    gompertz, gompertz-makeham, siler, a comma-separated list of
                  them, or all (default gompertz-makeham); with several, the
                  posteriors, plot and bootstrap use the converged one with the
                  lowest AIC
  --bootstrap N   parametric bootstrap with N replicates: samples of as many
                  skeletons as analysed, ages from the fitted model, the traits
                  each record has scored drawn from the parameter file
                  (default 0: intervals from the observed information only)
  --seed S        seed of the bootstrap (default 1)
  --life-table-step N
                  the life table's classes: 5 years (default) or 1
  --growth R      the population's growth rate per year, from -0.1 to 0.1
                  (default 0, a stationary population; 0.01 grows by 1 % a
                  year): the distribution of age at death is the stationary
                  one weighted by exp(-R (age - 15)), the parameters, life
                  table and life expectancy are the cohorts' own, and the mean
                  age at death and life expectancy say what they assume
  --out DIR       the folder for the files (default: the current folder)
  -h, --help      this text

A model whose search settles with a parameter the sample does not determine
(one running to 0 or to infinity) does not converge; the mean age at death
and life expectancy it does determine are given with their intervals, the
parameter named. Warnings (stderr and summary.json) say when fewer than 30
skeletons make the intervals rough, and when most posterior modes lie within
5 years of 15 or of 110, where the posteriors are less reliable.

Exit status: 0 written; 1 no record matches, nothing to fit, a model did not
converge or a record failed; 2 wrong command line or missing file.
)";

std::string interval(const Interval& i)
{
    std::string text = "[";
    text.append(JsonNumber(i.Low)).append(", ").append(JsonNumber(i.High)).append("]");
    return text;
}

std::vector<MortalityKind> parseModels(const QString& text)
{
    if (text.compare("all", Qt::CaseInsensitive) == 0)
        return {MortalityKind::Gompertz, MortalityKind::GompertzMakeham, MortalityKind::Siler};
    std::vector<MortalityKind> kinds;
    for (const QString& part : text.split(',')) {
        const auto kind = ParseMortalityName(part.trimmed().toStdString());
        if (!kind)
            throw UsageError("unknown model '" + part.trimmed().toStdString() +
                             "': gompertz, gompertz-makeham, siler or all");
        if (std::find(kinds.begin(), kinds.end(), *kind) == kinds.end())
            kinds.push_back(*kind);
    }
    return kinds;
}

void writeFile(const QString& path, const std::string& text)
{
    SaveFile(QFile::encodeName(path).toStdString(), text);
}

// What a life table and a life expectancy take for granted.
std::string populationAssumption(double growth)
{
    if (growth == 0.0)
        return "assuming a stationary population";
    char rate[64];
    std::snprintf(rate, sizeof rate, "%g %% a year", std::fabs(100 * growth));
    return std::string("assuming a population ") + (growth > 0 ? "growing" : "declining") + " by " +
           rate;
}

std::string lifeTableAge(const LifeTableRow& row)
{
    return std::to_string(static_cast<int>(row.Age)) + (row.Open ? "+" : "");
}

std::string lifeTableCsv(const LifeTable& table, const LifeTableBand& band)
{
    std::string csv = "age,dx,lx,qx,Lx,Tx,ex";
    if (!band.Survivors.empty())
        csv += ",lx_low95,lx_high95,ex_low95,ex_high95";
    csv += "\n";
    for (std::size_t r = 0; r < table.Rows.size(); ++r) {
        const LifeTableRow& row = table.Rows[r];
        char values[160];
        std::snprintf(values, sizeof values, ",%.1f,%.1f,%.5f,%.1f,%.1f,%.2f", row.Deaths,
                      row.Survivors, row.DeathProbability, row.YearsLived, row.YearsLivedFrom,
                      row.Expectancy);
        csv += lifeTableAge(row) + values;
        if (!band.Survivors.empty()) {
            std::snprintf(values, sizeof values, ",%.1f,%.1f,%.2f,%.2f", band.Survivors[r].Low,
                          band.Survivors[r].High, band.Expectancy[r].Low, band.Expectancy[r].High);
            csv += values;
        }
        csv += "\n";
    }
    return csv;
}

std::string lifeTableJson(const LifeTable& table, const LifeTableBand& band,
                          const MortalityFit& fit, const std::string& assumption)
{
    std::ostringstream json;
    json << "{\"model\": " << JsonString(MortalityName(fit.Model.Kind))
         << ", \"step\": " << table.Step << ", \"radix\": " << JsonNumber(table.Radix)
         << ",\n    \"note\": "
         << JsonString(assumption +
                       "; lx of the radix alive at 15; the last class (110+) is open: it holds "
                       "the survivors to 110, the fitted hazard carried on beyond 110 as the "
                       "life expectancy at 15 takes it, while the ages at death are fitted "
                       "on 15 to 110")
         << ",\n    \"rows\": [";
    for (std::size_t r = 0; r < table.Rows.size(); ++r) {
        const LifeTableRow& row = table.Rows[r];
        json << (r ? "," : "") << "\n      {\"age\": " << JsonNumber(row.Age)
             << (row.Open ? ", \"open\": true" : "") << ", \"dx\": " << JsonNumber(row.Deaths)
             << ", \"lx\": " << JsonNumber(row.Survivors)
             << ", \"qx\": " << JsonNumber(row.DeathProbability)
             << ", \"Lx\": " << JsonNumber(row.YearsLived)
             << ", \"Tx\": " << JsonNumber(row.YearsLivedFrom)
             << ", \"ex\": " << JsonNumber(row.Expectancy);
        if (!band.Survivors.empty())
            json << ", \"lx_bootstrap95\": " << interval(band.Survivors[r])
                 << ", \"ex_bootstrap95\": " << interval(band.Expectancy[r]);
        json << "}";
    }
    json << "\n  ]}";
    return json.str();
}

// What a fit that leaves parameters undetermined still says.
std::string determinedText(const MortalityFit& f, const std::string& assumption)
{
    std::string held;
    for (std::size_t p = 0; p < f.Undetermined.size(); ++p)
        held += (p ? ", " : "") + f.Undetermined[p];
    char values[300];
    std::snprintf(values, sizeof values,
                  "mean age at death %.2f (95 %% %.2f to %.2f), life expectancy at 15 %.2f "
                  "(95 %% %.2f to %.2f), %s",
                  f.MeanAge, f.MeanAgeInterval.Low, f.MeanAgeInterval.High, f.LifeExpectancy,
                  f.LifeExpectancyInterval.Low, f.LifeExpectancyInterval.High, assumption.c_str());
    return "the sample does not determine " + held + "; it determines the " + values +
           " (from the other parameters, " + held + " held)";
}

std::string comparisonJson(const ModelComparison& c)
{
    std::ostringstream json;
    json << "{\"models\": [";
    for (std::size_t m = 0; m < c.Scores.size(); ++m) {
        const ModelScore& s = c.Scores[m];
        json << (m ? "," : "") << "\n      {\"model\": " << JsonString(MortalityName(s.Kind))
             << ", \"aic\": " << JsonNumber(s.Aic) << ", \"bic\": " << JsonNumber(s.Bic)
             << ", \"akaike_weight\": " << JsonNumber(s.AkaikeWeight) << "}";
    }
    json << (c.Scores.empty() ? "]" : "\n    ]") << ",\n    \"likelihood_ratio_tests\": [";
    for (std::size_t t = 0; t < c.Tests.size(); ++t) {
        const LikelihoodRatioTest& lr = c.Tests[t];
        json << (t ? "," : "") << "\n      {\"null\": " << JsonString(MortalityName(lr.Smaller))
             << ", \"alternative\": " << JsonString(MortalityName(lr.Larger))
             << ", \"statistic\": " << JsonNumber(lr.Statistic) << ", \"p\": " << JsonNumber(lr.P)
             << ", \"reference\": " << JsonString(lr.Reference) << "}";
    }
    json << (c.Tests.empty() ? "]}" : "\n    ]}");
    return json.str();
}

void printComparison(const ModelComparison& c)
{
    if (c.Scores.size() > 1) {
        std::printf("Model comparison:\n");
        for (const ModelScore& s : c.Scores)
            std::printf("  %-17s AIC %.3f  BIC %.3f  Akaike weight %.3f\n",
                        MortalityName(s.Kind).c_str(), s.Aic, s.Bic, s.AkaikeWeight);
    }
    for (const LikelihoodRatioTest& t : c.Tests) {
        char p[32];
        if (t.P < 1e-4)
            std::snprintf(p, sizeof p, "p < 0.0001");
        else
            std::snprintf(p, sizeof p, "p = %.4f", t.P);
        std::printf("Likelihood ratio, %s against %s: %.3f, %s (%s)\n",
                    MortalityName(t.Smaller).c_str(), MortalityName(t.Larger).c_str(), t.Statistic,
                    p, t.Reference.c_str());
    }
}

struct Record {
    int id = 0;
    QString name, sex, race;
};

} // namespace

CliCommand DemographyCommand::command()
{
    return {"demography", "estimate the sample's age-at-death distribution from all records",
            &DemographyCommand::run, true};
}

int DemographyCommand::run(const QStringList& args)
{
    CliOptions options("demography", Help);
    for (const char* name : {"db", "params", "sex", "race", "model", "bootstrap", "seed",
                             "life-table-step", "growth", "out"})
        options.addValueOption(name, "VALUE");
    if (!options.parse(args, 0))
        return ExitOk;
    const QString db = options.required("db");
    const std::vector<MortalityKind> kinds =
        parseModels(options.isSet("model") ? options.value("model") : "gompertz-makeham");
    bool ok = true;
    const int replicates = options.isSet("bootstrap") ? options.value("bootstrap").toInt(&ok) : 0;
    if (!ok || replicates < 0)
        throw UsageError("--bootstrap needs a whole number of replicates, 0 or more");
    // Each replicate keeps its parameters, mean age and life expectancy.
    requireMemory("--bootstrap " + std::to_string(replicates), double(replicates) * 160.0);
    const std::uint64_t seed = options.isSet("seed") ? options.value("seed").toULongLong(&ok) : 1;
    if (!ok)
        throw UsageError("--seed needs a whole number from 0 to 18446744073709551615");
    const int lifeTableStep =
        options.isSet("life-table-step") ? options.value("life-table-step").toInt(&ok) : 5;
    if (!ok || (lifeTableStep != 1 && lifeTableStep != 5))
        throw UsageError("--life-table-step needs 1 or 5 (years)");
    const double growth = options.isSet("growth") ? options.value("growth").toDouble(&ok) : 0.0;
    if (!ok || !(std::fabs(growth) <= 0.1))
        throw UsageError("--growth needs a rate per year from -0.1 to 0.1 (0.01 for 1 % a year)");
    const std::string assumption = populationAssumption(growth);
    const QString sexFilter = options.value("sex").trimmed();
    const QString raceFilter = options.value("race").trimmed();
    if (options.isSet("sex") && sexFilter.isEmpty())
        throw UsageError("--sex needs a value");
    if (options.isSet("race") && raceFilter.isEmpty())
        throw UsageError("--race needs a value");
    const QString outDir = options.isSet("out") ? options.value("out") : QStringLiteral(".");
    requireDatabase(db);
    const QString params =
        options.isSet("params") ? options.value("params") : defaultParameterFile();
    requireFile(params, "parameter file");
    if (!QDir().mkpath(outDir))
        throw UsageError("cannot create the folder \"" + outDir.toStdString() + "\"");
    const std::string parameterFile = params.toStdString();
    std::optional<SkeletonSimulator> simulator;
    if (replicates > 0)
        simulator.emplace(ReadParameterModel(parameterFile), parameterFile);

    // Every matching record's curve.
    SkeletonTable table;
    table.setDatabase(db);
    table.setReadOnly(true); // a read never changes the file
    table.open();
    // Read once: every record is set up from the file as it was at the start.
    const TParameterSource parameters = ReadParameterSource(parameterFile);
    LikelihoodCurves curves;
    std::vector<Record> records;
    std::vector<ScoredSides> sides;
    int matched = 0, nothingScored = 0, leftOut = 0;
    int status = ExitOk;
    {
        // Records are read and checked on this thread, a chunk at a time, set
        // up and analysed side by side by the batch runner; curves and
        // messages are taken in table order.
        struct Pending {
            QString label;
            QString name;
            QString race;
        };
        std::vector<Pending> pending; // by the batch records' Row
        const std::vector<RecordTrait>& traits = SkeletonColumns::recordTraits();
        BatchRunner runner(
            [&](const RecordScores& record) { return SetUpRecord(record, traits, parameters); },
            false);
        TerminalProgress progress("likelihood curves of record", table.recordCount());
        std::array<double, DemographyGridPoints> curve{};
        int row = 0;
        table.first();
        const auto read = [&](std::vector<BatchRecord>& chunk) {
            for (; !table.eof() && chunk.size() < runner.ChunkSize(); table.next()) {
                progress.step(++row);
                const QString sex = table.displayText("SEX").trimmed();
                const QString race = table.displayText("RACE").trimmed();
                if (!sexFilter.isEmpty() && sex.compare(sexFilter, Qt::CaseInsensitive) != 0)
                    continue;
                if (!raceFilter.isEmpty() && race.compare(raceFilter, Qt::CaseInsensitive) != 0)
                    continue;
                ++matched;
                BatchRecord& b = chunk.emplace_back();
                b.Row = pending.size();
                pending.push_back({QStringLiteral("%1 %2").arg(
                                       table.displayText("SKELETON_ID"),
                                       QString::fromStdString(EscapeControls(
                                           table.displayText("SKELETON_NAME").toStdString()))),
                                   table.displayText("SKELETON_NAME"), race});
                try {
                    b.Values = table.recordScores();
                    b.Values.Sex = sex.toStdString();
                    b.Values.Race = race.toStdString();
                    // The hazard only shapes the corrected curve, which is not used.
                    b.Values.Hazard = "archeological";
                } catch (...) {
                    b.Failure = std::current_exception();
                }
            }
        };
        const auto take = [&](std::vector<BatchRecord>& chunk) {
            for (BatchRecord& b : chunk) {
                const Pending& p = pending[b.Row];
                std::string failure;
                try {
                    if (b.Failure)
                        std::rethrow_exception(b.Failure);
                    if (b.AnalysisFailure)
                        std::rethrow_exception(b.AnalysisFailure);
                } catch (const EWrongParameterVersion&) {
                    throw;
                } catch (const std::exception& e) {
                    failure = e.what();
                }
                const TAnalyseDataSetPtr& set = b.Calculation.DataSet;
                if (failure.empty() && !set) {
                    ++nothingScored;
                    continue;
                }
                const std::string& sexItem = b.Calculation.Characteristics.Sex;
                ScoredSides scored;
                if (failure.empty() && simulator) {
                    try {
                        scored = simulator->SidesOf(b.Values, sexItem, b.Values.Race);
                    } catch (const std::exception& e) {
                        failure = e.what();
                    }
                }
                if (failure.empty()) {
                    for (int j = 0; j < DemographyGridPoints; ++j)
                        curve[std::size_t(j)] = set->Curve[std::size_t(j)].Lik;
                    if (!curves.Add(curve.data()))
                        failure = "its likelihood curve is zero everywhere";
                }
                if (!failure.empty()) {
                    progress.clear();
                    printError(p.label + ": " + QString::fromStdString(failure));
                    ++leftOut;
                    status = ExitFailed;
                    continue;
                }
                records.push_back(
                    Record{b.Values.SkeletonID, p.name, QString::fromStdString(sexItem), p.race});
                if (simulator)
                    sides.push_back(std::move(scored));
            }
            return true;
        };
        runner.Run(read, take);
    }
    QString selection;
    if (!sexFilter.isEmpty())
        selection += " of sex " + sexFilter;
    if (!raceFilter.isEmpty())
        selection += (selection.isEmpty() ? " of race " : " and race ") + raceFilter;
    if (matched == 0)
        throw std::runtime_error((table.recordCount() == 0
                                      ? QStringLiteral("\"%1\" holds no record").arg(db)
                                      : QStringLiteral("no record%1 in \"%2\"").arg(selection, db))
                                     .toStdString());
    if (records.empty())
        throw std::runtime_error(QStringLiteral("none of the %1 record%2%3 could be analysed "
                                                "(%4 with nothing scored)")
                                     .arg(matched)
                                     .arg(matched == 1 ? "" : "s")
                                     .arg(selection)
                                     .arg(nothingScored)
                                     .toStdString());

    // The models.
    std::vector<MortalityFit> fits;
    const MortalityFit* chosen = nullptr;
    for (MortalityKind kind : kinds) {
        FitSettings settings;
        settings.Growth = growth;
        fits.push_back(FitMortality(curves, kind, settings));
        const MortalityFit& f = fits.back();
        if (!f.Converged) {
            printError(QStringLiteral("vetra-cli demography: %1 did not converge: %2")
                           .arg(QString::fromStdString(MortalityName(kind)),
                                QString::fromStdString(f.Problem)));
            if (f.IntervalsOfAges)
                printError(QStringLiteral("vetra-cli demography: %1: %2")
                               .arg(QString::fromStdString(MortalityName(kind)),
                                    QString::fromStdString(determinedText(f, assumption))));
            status = ExitFailed;
        }
    }
    for (const MortalityFit& f : fits)
        if (f.Converged && (chosen == nullptr || f.Aic < chosen->Aic))
            chosen = &f;
    const ModelComparison comparison = CompareModels(fits, curves.Count());

    // What the numbers do not say by themselves; the posteriors first, for
    // where their modes lie.
    std::vector<std::string> warnings;
    if (auto w = SmallSampleWarning(curves.Count()))
        warnings.push_back(*w);
    std::vector<Posterior> posteriors;
    if (chosen != nullptr) {
        const std::vector<double> masses = chosen->Model.GridMasses();
        std::vector<double> modes;
        for (int i = 0; i < curves.Count(); ++i) {
            posteriors.push_back(SkeletonPosterior(curves.Row(i), masses));
            modes.push_back(posteriors.back().Mode);
        }
        if (auto w = GridEdgeWarning(modes))
            warnings.push_back(*w);
    }
    for (const std::string& w : warnings)
        printError(QString::fromStdString("vetra-cli demography: warning: " + w));

    std::optional<BootstrapResult> boot;
    if (chosen != nullptr && replicates > 0) {
        TerminalProgress progress("bootstrap replicate", replicates);
        boot = BootstrapMortality(
            *chosen, replicates, seed,
            [&](const MortalityModel& m, std::uint64_t s) {
                return simulator->Simulate(m, sides, s);
            },
            [&](int done) { progress.step(done); });
    }

    // The life table of the model the posteriors use, with the bootstrap's band.
    std::optional<LifeTable> lifeTable;
    LifeTableBand lifeTableBand;
    if (chosen != nullptr) {
        lifeTable = MakeLifeTable(chosen->Model, lifeTableStep);
        if (boot) {
            std::vector<MortalityModel> models;
            for (const auto& theta : boot->Theta)
                models.push_back({chosen->Model.Kind, theta, growth});
            lifeTableBand = MakeLifeTableBand(models, lifeTableStep);
        }
    }

    // summary.json
    std::ostringstream json;
    json << "{\n  \"database\": " << JsonString(db.toStdString())
         << ",\n  \"parameters\": " << JsonString(parameterFile) << ",\n  \"selection\": {\"sex\": "
         << (sexFilter.isEmpty() ? "null" : JsonString(sexFilter.toStdString()))
         << ", \"race\": " << (raceFilter.isEmpty() ? "null" : JsonString(raceFilter.toStdString()))
         << "},\n  \"records\": {\"matching\": " << matched << ", \"analysed\": " << records.size()
         << ", \"nothing_scored\": " << nothingScored << ", \"left_out\": " << leftOut
         << "},\n  \"age_grid\": [15, 110, 0.25],\n  \"growth\": " << JsonNumber(growth)
         << ",\n  \"models\": [";
    for (std::size_t m = 0; m < fits.size(); ++m) {
        const MortalityFit& f = fits[m];
        json << (m ? "," : "") << "\n    {\"model\": " << JsonString(MortalityName(f.Model.Kind))
             << ", \"converged\": " << (f.Converged ? "true" : "false")
             << ", \"starts\": " << f.Starts << ", \"starts_agreeing\": " << f.StartsAgreeing
             << ", \"evaluations\": " << f.Evaluations;
        if (!f.Converged) {
            json << ", \"problem\": " << JsonString(f.Problem);
            if (f.IntervalsOfAges) {
                std::string held;
                json << ",\n     \"undetermined\": [";
                for (std::size_t p = 0; p < f.Undetermined.size(); ++p) {
                    json << (p ? ", " : "") << JsonString(f.Undetermined[p]);
                    held += (p ? ", " : "") + f.Undetermined[p];
                }
                const std::string note = "the other parameters' information, " + held +
                                         " held at the value the search ended on";
                json << "],\n     \"mean_age_at_death\": {\"estimate\": " << JsonNumber(f.MeanAge)
                     << ", \"interval95\": " << interval(f.MeanAgeInterval)
                     << ", \"note\": " << JsonString(note)
                     << "},\n     \"life_expectancy_at_15\": {\"estimate\": "
                     << JsonNumber(f.LifeExpectancy)
                     << ", \"interval95\": " << interval(f.LifeExpectancyInterval)
                     << ", \"note\": " << JsonString(note + "; " + assumption) << "}";
            }
            json << "}";
            continue;
        }
        json << ",\n     \"log_likelihood\": " << JsonNumber(f.LogLikelihood)
             << ", \"aic\": " << JsonNumber(f.Aic) << ",\n     \"parameters\": {";
        const auto names = MortalityParameterNames(f.Model.Kind);
        const bool booted = boot && &f == chosen;
        for (std::size_t p = 0; p < names.size(); ++p) {
            json << (p ? "," : "") << "\n       " << JsonString(names[p])
                 << ": {\"estimate\": " << JsonNumber(f.Model.Theta[p])
                 << ", \"se\": " << JsonNumber(f.StandardError[p])
                 << ", \"interval95\": " << interval(f.ThetaInterval[p]);
            if (booted)
                json << ", \"bootstrap95\": " << interval(boot->ThetaInterval[p]);
            json << "}";
        }
        json << "},\n     \"mean_age_at_death\": {\"estimate\": " << JsonNumber(f.MeanAge)
             << ", \"interval95\": " << interval(f.MeanAgeInterval);
        if (booted)
            json << ", \"bootstrap95\": " << interval(boot->MeanAgeInterval);
        if (growth != 0.0)
            json << ", \"note\": " << JsonString(assumption);
        json << "},\n     \"life_expectancy_at_15\": {\"estimate\": "
             << JsonNumber(f.LifeExpectancy)
             << ", \"interval95\": " << interval(f.LifeExpectancyInterval);
        if (booted)
            json << ", \"bootstrap95\": " << interval(boot->LifeExpectancyInterval);
        json << ", \"note\": " << JsonString(assumption) << "}}";
    }
    json << "\n  ],\n  \"posterior_model\": "
         << (chosen ? JsonString(MortalityName(chosen->Model.Kind)) : "null");
    if (boot)
        json << ",\n  \"bootstrap\": {\"replicates\": " << boot->Replicates
             << ", \"settled\": " << boot->Converged << ", \"seed\": " << seed << "}";
    json << ",\n  \"comparison\": " << comparisonJson(comparison);
    if (lifeTable)
        json << ",\n  \"life_table\": "
             << lifeTableJson(*lifeTable, lifeTableBand, *chosen, assumption);
    json << ",\n  \"warnings\": [";
    for (std::size_t w = 0; w < warnings.size(); ++w)
        json << (w ? "," : "") << "\n    " << JsonString(warnings[w]);
    json << (warnings.empty() ? "]" : "\n  ]") << "\n}\n";
    const QDir out(outDir);
    writeFile(out.filePath("summary.json"), json.str());

    if (chosen == nullptr) {
        printError("vetra-cli demography: no model converged; individuals.csv and the plot are "
                   "not written");
        // The demonstration's twenty skeletons carry no Makeham term, nor Siler's five.
        if (std::find(kinds.begin(), kinds.end(), MortalityKind::Gompertz) == kinds.end())
            printError("vetra-cli demography: a small sample may carry only Gompertz's two "
                       "parameters: try --model gompertz");
        return ExitFailed;
    }

    // individuals.csv and the posterior sum.
    const std::vector<double> masses = chosen->Model.GridMasses();
    std::vector<double> posteriorSum(DemographyGridPoints, 0.0);
    std::ostringstream csv;
    csv << "SKELETON_ID,SKELETON_NAME,SEX,RACE,POSTERIOR_MODE,POSTERIOR_MEAN,HDI95_LOW,HDI95_"
           "HIGH\n";
    for (int i = 0; i < curves.Count(); ++i) {
        const Posterior& p = posteriors[std::size_t(i)];
        const std::vector<double> post = PosteriorMasses(curves.Row(i), masses);
        for (int j = 0; j < DemographyGridPoints; ++j)
            posteriorSum[j] += post[j];
        const Record& r = records[std::size_t(i)];
        char values[128];
        std::snprintf(values, sizeof values, "%.2f,%.2f,%.3f,%.3f", p.Mode, p.Mean, p.Hdi.Low,
                      p.Hdi.High);
        csv << r.id << "," << CsvCell(r.name.toStdString()) << "," << CsvCell(r.sex.toStdString())
            << "," << CsvCell(r.race.toStdString()) << "," << values << "\n";
    }
    writeFile(out.filePath("individuals.csv"), csv.str());
    writeFile(out.filePath("life-table.csv"), lifeTableCsv(*lifeTable, lifeTableBand));

    DemographyPlotData plotData;
    plotData.Fitted = chosen->Model;
    plotData.PosteriorSum = posteriorSum;
    plotData.Skeletons = curves.Count();
    plotData.LifeExpectancyNote = assumption;
    if (boot && boot->Converged >= 20) {
        std::vector<MortalityModel> models;
        for (const auto& theta : boot->Theta)
            models.push_back({chosen->Model.Kind, theta, growth});
        plotData.Band = DensityBand(models);
        plotData.BandSource = "parametric bootstrap";
    } else {
        plotData.Band = DensityBand(DrawFromInformation(*chosen, 1000, 1));
        plotData.BandSource = "observed information";
    }
    const PlotFigure figure = DemographyFigure(plotData);
    WriteFigure(figure, out.filePath("demography.svg"));
    WriteFigure(figure, out.filePath("demography.png"));

    // The summary on stdout.
    std::printf("Demography of %s: %zu records analysed, %d with nothing scored, %d left out\n",
                db.toLocal8Bit().constData(), records.size(), nothingScored, leftOut);
    for (const MortalityFit& f : fits) {
        if (!f.Converged) {
            std::printf("%-17s did not converge: %s\n", MortalityName(f.Model.Kind).c_str(),
                        f.Problem.c_str());
            if (f.IntervalsOfAges)
                std::printf("  %s\n", determinedText(f, assumption).c_str());
            continue;
        }
        std::printf("%-17s log-likelihood %.3f  AIC %.3f%s\n", MortalityName(f.Model.Kind).c_str(),
                    f.LogLikelihood, f.Aic, &f == chosen && fits.size() > 1 ? "  (lowest)" : "");
        const auto names = MortalityParameterNames(f.Model.Kind);
        for (std::size_t p = 0; p < names.size(); ++p)
            std::printf("  %-3s %.6g  (95 %% %.6g to %.6g)\n", names[p].c_str(), f.Model.Theta[p],
                        f.ThetaInterval[p].Low, f.ThetaInterval[p].High);
        std::printf("  mean age at death %.2f  (95 %% %.2f to %.2f)%s\n", f.MeanAge,
                    f.MeanAgeInterval.Low, f.MeanAgeInterval.High,
                    growth == 0.0 ? "" : (", " + assumption).c_str());
        std::printf("  life expectancy at 15 %.2f  (95 %% %.2f to %.2f), %s\n", f.LifeExpectancy,
                    f.LifeExpectancyInterval.Low, f.LifeExpectancyInterval.High,
                    assumption.c_str());
        if (boot && &f == chosen)
            std::printf("  bootstrap (%d of %d replicates): mean age %.2f to %.2f, "
                        "life expectancy %.2f to %.2f\n",
                        boot->Converged, boot->Replicates, boot->MeanAgeInterval.Low,
                        boot->MeanAgeInterval.High, boot->LifeExpectancyInterval.Low,
                        boot->LifeExpectancyInterval.High);
    }
    printComparison(comparison);
    std::printf("Life table of %s in %d-year classes, %s: e15 %.2f\n",
                MortalityName(chosen->Model.Kind).c_str(), lifeTableStep, assumption.c_str(),
                lifeTable->Rows.front().Expectancy);
    std::printf("Written: %s, %s, %s, %s, %s\n",
                out.filePath("individuals.csv").toLocal8Bit().constData(),
                out.filePath("life-table.csv").toLocal8Bit().constData(),
                out.filePath("summary.json").toLocal8Bit().constData(),
                out.filePath("demography.svg").toLocal8Bit().constData(),
                out.filePath("demography.png").toLocal8Bit().constData());
    return status;
}

} // namespace vetra

/*
 * Runs the demography subcommand: it checks the command line, feeds the records of the skeleton
 * table one by one into EstimateDemography, and writes the result as summary.json, CSV tables,
 * figures and a text summary on stdout. Wrong options throw UsageError before the table is opened,
 * while a record left out or a model that did not converge is printed as an error and only turns
 * the exit status into ExitFailed. The helpers in the unnamed namespace mostly turn one part of
 * the result into a JSON, CSV or text fragment, and run() strings these together. The result's
 * lists run in parallel, so index m means the same model in Fits, Profiles and Goodness.
 * summary.json is written first because it is the one file produced even when no model converged.
 */
#include "DemographyCommand.h"

#include "CalibrationPlots.h"
#include "Csv.h"
#include "Demography.h"
#include "Json.h"
#include "SaveFile.h"
#include "ShownText.h"
#include "SkeletonColumns.h"
#include "SkeletonTable.h"
#include "TerminalProgress.h"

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

// The defaults and limits named in this text are coded separately in run(): gompertz-makeham, 0
// replicates, seed 1, 5-year classes, growth 0 within -0.1 to 0.1. A change on one side has to be
// made on the other as well.
const char* const Help =
    R"(Usage: vetra-cli demography --db DB [--params FILE] [--sex S] [--race R]
                            [--model LIST] [--bootstrap N] [--seed S]
                            [--life-table-step N] [--growth R]
                            [--intervals wald|profile] [--by SEX|RACE]
                            [--out DIR]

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
                   gompertz in gompertz-makeham in siler), each model's
                   goodness of fit, the life table, the hazard, survival and
                   density at whole years with their 95 % bands (curves), the
                   non-parametric estimate, the warnings, and the counts of
                   records
  life-table.csv   the life table of the model the posteriors use: age (start
                   of the class; 110+ the open last class), dx, lx (of 100,000
                   alive at 15), qx, Lx, Tx, ex; with --bootstrap also the 95 %
                   bands of lx and ex. It assumes a stationary population; the
                   last class holds the survivors to 110, the fitted hazard
                   carried on beyond 110, as the life expectancy at 15 takes it
  demography.svg   the fitted density of age at death with its 95 % band, the
  demography.png   sum of the posteriors, the non-parametric estimate, the
  demography.pdf   fixed archaeological and forensic models
  hazard.svg, .png, .pdf
                   the fitted hazard h(a) on a log scale with its 95 % band,
                   beside the fixed models
  survivorship.svg, .png, .pdf
                   the fitted survivorship l(a) from 15 with its 95 % band,
                   beside the fixed models
                   The bands are pointwise: from the observed information by
                   the delta method, or with --bootstrap the 2.5 and 97.5
                   percentiles of the replicates' fits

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
  --intervals wald|profile
                  wald (default): 95 % intervals from the observed information
                  only; profile: also the profile-likelihood intervals of every
                  parameter and of the mean age at death of each converged
                  model (where the profile log-likelihood lies within 1.92 of
                  its maximum), which follow a skewed likelihood on small
                  samples; an end the likelihood never reaches before a
                  parameter runs to 0 or to infinity is open, and said so
  --by SEX|RACE   also fit the model the posteriors use to each sex (or race)
                  apart, and test whether one model for all fits as well (the
                  likelihood ratio of the groups' fits against the fit to all,
                  chi-square with k (groups - 1) degrees of freedom); groups.svg,
                  .png and .pdf draw the groups' densities beside the one of all
  --out DIR       the folder for the files (default: the current folder)
  -h, --help      this text

A model whose search settles with a parameter the sample does not determine
(one running to 0 or to infinity) does not converge; the mean age at death
and life expectancy it does determine are given with their intervals, the
parameter named. Warnings (stderr and summary.json) say when fewer than 30
skeletons make the intervals rough, and when most posterior modes lie within
5 years of 15 or of 110, where the posteriors are less reliable.

Goodness of fit: the cemetery's own distribution of ages at death is
estimated without a model, over the grid's cells, by EM smoothed with a
normal kernel of 2.5 years, and drawn beside the fitted density. Each
converged model is tested against itself with the shares of deaths in a few
age classes set free (about one class per 10 skeletons, at most 8; the
likelihood ratio referred to chi-square with classes - 1 - parameters
degrees of freedom, approximate); a warning says when the model the
posteriors use fails at 5 %.

Exit status: 0 written; 1 no record matches, nothing to fit, a model did not
converge or a record failed; 2 wrong command line or missing file.
)";

// Gives a JSON array with the low end first. How each number is written, including an end that is
// not finite, is left to JsonNumber, so the text can be put straight after a key.
std::string interval(const Interval& i)
{
    std::string text = "[";
    text.append(JsonNumber(i.Low)).append(", ").append(JsonNumber(i.High)).append("]");
    return text;
}

// Turns the --model text into kinds in the order given, so "siler, gompertz" yields Siler and then
// Gompertz. The list is never empty: splitting yields at least one part, and each part either
// names a kind or throws UsageError.
std::vector<MortalityKind> parseModels(const QString& text)
{
    // "all" is compared with the whole text before any splitting or trimming, so this shortcut
    // does not apply to an "all" inside a comma-separated list.
    if (text.compare("all", Qt::CaseInsensitive) == 0)
        return {MortalityKind::Gompertz, MortalityKind::GompertzMakeham, MortalityKind::Siler};
    std::vector<MortalityKind> kinds;
    for (const QString& part : text.split(',')) {
        const auto kind = ParseMortalityName(part.trimmed().toStdString());
        if (!kind)
            throw UsageError("unknown model '" + part.trimmed().toStdString() +
                             "': gompertz, gompertz-makeham, siler or all");
        // A repeated name is dropped, so "gompertz,gompertz" asks for one fit and the comparison
        // does not list the same model twice.
        if (std::find(kinds.begin(), kinds.end(), *kind) == kinds.end())
            kinds.push_back(*kind);
    }
    return kinds;
}

void writeFile(const QString& path, const std::string& text)
{
    // encodeName gives the path in the encoding Qt uses for file names on this system, which need
    // not be the UTF-8 that toStdString() alone would give.
    SaveFile(QFile::encodeName(path).toStdString(), text);
}

std::string lifeTableAge(const LifeTableRow& row)
{
    // The cast drops any fraction, which suits classes that start at whole years: a row at 20
    // gives "20" and an open last row at 110 gives "110+".
    return std::to_string(static_cast<int>(row.Age)) + (row.Open ? "+" : "");
}

// Builds life-table.csv as one string. An empty band.Survivors means there are no bootstrap bands;
// otherwise Survivors and Expectancy must both hold one interval per row of the table, because
// they are read with the row's index.
std::string lifeTableCsv(const LifeTable& table, const LifeTableBand& band)
{
    std::string csv = "age,dx,lx,qx,Lx,Tx,ex";
    // The header is widened under the same condition as the rows below, which keeps the number of
    // columns equal on every line.
    if (!band.Survivors.empty())
        csv += ",lx_low95,lx_high95,ex_low95,ex_high95";
    csv += "\n";
    for (std::size_t r = 0; r < table.Rows.size(); ++r) {
        const LifeTableRow& row = table.Rows[r];
        char values[160];
        // The order of the values must follow the header: dx, lx, qx, Lx, Tx, ex. The string
        // starts with a comma because the age is put in front of it, and snprintf cuts an overlong
        // text instead of running past the buffer.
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

// Builds the life_table object of summary.json. The fit serves only to name the model, so the
// caller has to pass the fit the table was computed from; the assumption text opens the note so
// that the figures are not read without it.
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
        // The bands are added only when a bootstrap supplied them, so a reader of the JSON has to
        // treat both keys as optional.
        if (!band.Survivors.empty())
            json << ", \"lx_bootstrap95\": " << interval(band.Survivors[r])
                 << ", \"ex_bootstrap95\": " << interval(band.Expectancy[r]);
        json << "}";
    }
    json << "\n  ]}";
    return json.str();
}

// A profile interval in summary.json: its ends (null for infinity), the open
// ones named.
std::string profileJson(const ProfileInterval& i)
{
    // The text starts with a comma because it is appended inside an object that already holds a
    // member. An interval that was not found is written as null, which keeps it apart from a
    // missing key, meaning that no profiles were asked for or traced.
    if (!i.Found)
        return ", \"profile95\": null";
    std::string text = ", \"profile95\": " + interval({i.Low.Value, i.High.Value});
    // The extra key appears only when an end is open. With only the high end open it reads
    // ["high"], with both it reads ["low", "high"], and the comma between them is added only in
    // the second case.
    if (i.Low.Open || i.High.Open)
        text += std::string(", \"profile95_open\": [") + (i.Low.Open ? "\"low\"" : "") +
                (i.Low.Open && i.High.Open ? ", " : "") + (i.High.Open ? "\"high\"" : "") + "]";
    return text;
}

// "; profile 1.2 to 3.4" for stdout; an open end said so.
std::string profileText(const ProfileInterval& i, const char* format)
{
    // Says that the profile failed instead of leaving the line silent, since the caller comes here
    // only when profiles exist for the model.
    if (!i.Found)
        return "; profile not traced";
    // Formats one end. The format is handed to snprintf as it is, so it must hold exactly one
    // conversion for a double, such as "%.6g" for a parameter or "%.2f" for an age.
    const auto end = [&](const ProfileEnd& e) {
        char value[64];
        // An infinite end is spelled out as a word, and with the open mark it reads "infinity
        // (open)". A finite end can be open too, so the mark is tested separately from the value.
        if (std::isinf(e.Value))
            std::snprintf(value, sizeof value, "infinity");
        else
            std::snprintf(value, sizeof value, format, e.Value);
        return std::string(value) + (e.Open ? " (open)" : "");
    };
    return "; profile " + end(i.Low) + " to " + end(i.High);
}

// Writes a JSON array. The separator goes in front of every element but the first, so an empty
// vector gives "[]" and no trailing comma can arise.
std::string numbers(const std::vector<double>& values)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? ", " : "") + JsonNumber(values[i]);
    return text + "]";
}

// Writes the test of one model. It takes the test itself and not the optional, so the caller must
// first check that the model's entry in Goodness is filled.
std::string goodnessJson(const GoodnessOfFit& g)
{
    std::ostringstream json;
    json << "{\"class_edges\": " << numbers(g.Edges)
         << ", \"model_shares\": " << numbers(g.ModelShares)
         << ", \"estimated_shares\": " << numbers(g.EstimatedShares)
         << ", \"statistic\": " << JsonNumber(g.Statistic) << ", \"df\": " << g.DegreesOfFreedom
         << ", \"p\": " << JsonNumber(g.P) << "}";
    return json.str();
}

// The non-parametric estimate's density at whole years.
std::string nonParametricJson(const NonParametricEstimate& e)
{
    std::ostringstream json;
    json << "{\"method\": " << JsonString(NonParametricMethod)
         << ", \"log_likelihood\": " << JsonNumber(e.LogLikelihood)
         << ", \"iterations\": " << e.Iterations
         << ", \"converged\": " << (e.Converged ? "true" : "false") << ",\n    \"density\": [";
    const std::vector<double> density = NonParametricYearDensity(e);
    // The age is not stored with the density but derived from the index: entry 0 is age 15 and
    // entry 10 is age 25. This holds as long as NonParametricYearDensity starts at 15 and steps by
    // one year.
    for (std::size_t i = 0; i < density.size(); ++i)
        json << (i ? ", " : "") << "{\"age\": " << 15 + i
             << ", \"density\": " << JsonNumber(density[i]) << "}";
    json << "]}";
    return json.str();
}

// The fitted functions at whole years with their 95 % bands.
std::string curvesJson(const MortalityCurves& c, const MortalityFit& fit)
{
    std::ostringstream json;
    json << "{\"model\": " << JsonString(MortalityName(fit.Model.Kind))
         << ", \"band\": " << JsonString(c.BandSource) << ",\n    \"rows\": [";
    // The hazard band stands for all three: when it is filled, the survival and density bands are
    // read with the same index, so the three must be filled together and be as long as Ages.
    const bool bands = !c.HazardBand.empty();
    for (std::size_t i = 0; i < c.Ages.size(); ++i) {
        json << (i ? "," : "") << "\n      {\"age\": " << JsonNumber(c.Ages[i])
             << ", \"hazard\": " << JsonNumber(c.Hazard[i]);
        if (bands)
            json << ", \"hazard95\": " << interval(c.HazardBand[i]);
        json << ", \"survival\": " << JsonNumber(c.Survival[i]);
        if (bands)
            json << ", \"survival95\": " << interval(c.SurvivalBand[i]);
        json << ", \"density\": " << JsonNumber(c.Density[i]);
        if (bands)
            json << ", \"density95\": " << interval(c.DensityBand[i]);
        json << "}";
    }
    json << "\n  ]}";
    return json.str();
}

// Writes the fits of the groups and the test of one model for all of them. Two things can fail
// independently, a single group's fit and the test as a whole, and each then carries a problem
// text in place of its numbers.
std::string groupsJson(const GroupComparison& g, const std::string& by)
{
    std::ostringstream json;
    json << "{\"by\": " << JsonString(by) << ", \"model\": " << JsonString(MortalityName(g.Kind))
         << ",\n    \"groups\": [";
    for (std::size_t i = 0; i < g.Groups.size(); ++i) {
        const GroupFit& group = g.Groups[i];
        json << (i ? "," : "") << "\n      {\"group\": " << JsonString(group.Group)
             << ", \"skeletons\": " << group.Skeletons
             << ", \"settled\": " << (group.Fit.Settled ? "true" : "false");
        // The likelihood, parameters and mean age are written only for a fit that settled; an
        // unsettled one gives just its reason, so no figures from an unfinished search reach the
        // file.
        if (group.Fit.Settled) {
            json << ", \"log_likelihood\": " << JsonNumber(group.Fit.LogLikelihood)
                 << ", \"theta\": " << numbers(group.Fit.Model.Theta)
                 << ", \"mean_age_at_death\": " << JsonNumber(group.Fit.MeanAge);
            // A settled fit may still lack an interval for its mean age, so this key is optional
            // even beside the estimate.
            if (group.Fit.IntervalsOfAges)
                json << ", \"mean_age_interval95\": " << interval(group.Fit.MeanAgeInterval);
        } else {
            json << ", \"problem\": " << JsonString(group.Fit.Problem);
        }
        json << "}";
    }
    json << "\n    ],\n    \"one_model_for_all\": ";
    // Without a test there is no statistic to show, and the object then holds only the reason. A
    // reader should look for "problem" before it takes "p".
    if (g.Tested)
        json << "{\"statistic\": " << JsonNumber(g.Statistic) << ", \"df\": " << g.DegreesOfFreedom
             << ", \"p\": " << JsonNumber(g.P) << "}";
    else
        json << "{\"problem\": " << JsonString(g.Problem) << "}";
    json << "}";
    return json.str();
}

// Writes the model scores and the likelihood-ratio tests as two lists. Either may be empty, and
// both keys are written all the same.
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
    // The choice of closing text affects only the layout: an empty list closes on the same line as
    // "[]", a filled one on a line of its own.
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

// "p = 0.0123", or "p < 0.0001".
std::string pText(double p)
{
    char text[32];
    // The limit matches the four decimals used below. Without it a p of 0.00003 would print as "p
    // = 0.0000" and look like an exact zero, while 0.0001 itself still prints as "p = 0.0001".
    if (p < 1e-4)
        std::snprintf(text, sizeof text, "p < 0.0001");
    else
        std::snprintf(text, sizeof text, "p = %.4f", p);
    return text;
}

void printComparison(const ModelComparison& c)
{
    // A single score has nothing to be compared with, so the heading and its rows are left out.
    // The tests are printed outside this condition and simply yield no lines when the list is
    // empty.
    if (c.Scores.size() > 1) {
        std::printf("Model comparison:\n");
        for (const ModelScore& s : c.Scores)
            std::printf("  %-17s AIC %.3f  BIC %.3f  Akaike weight %.3f\n",
                        MortalityName(s.Kind).c_str(), s.Aic, s.Bic, s.AkaikeWeight);
    }
    for (const LikelihoodRatioTest& t : c.Tests) {
        std::printf("Likelihood ratio, %s against %s: %.3f, %s (%s)\n",
                    MortalityName(t.Smaller).c_str(), MortalityName(t.Larger).c_str(), t.Statistic,
                    pText(t.P).c_str(), t.Reference.c_str());
    }
}

} // namespace

CliCommand DemographyCommand::command()
{
    return {"demography", "estimate the sample's age-at-death distribution from all records",
            &DemographyCommand::run, true};
}

// Checks come in order of cost: first the option values, then the input files, then the output
// folder, and only then is the table opened. A mistyped option therefore ends the run before a
// folder is made. UsageError is left to the caller, while the returned status tells whether
// everything that was asked for worked out.
int DemographyCommand::run(const QStringList& args)
{
    CliOptions options("demography", Help);
    for (const char* name : {"db", "params", "sex", "race", "model", "bootstrap", "seed",
                             "life-table-step", "growth", "intervals", "by", "out"})
        options.addValueOption(name, "VALUE");
    // A false result ends the command with success, so it does not stand for a mistake in the
    // options.
    if (!options.parse(args, 0))
        return ExitOk;
    const QString db = options.required("db");
    const std::vector<MortalityKind> kinds =
        parseModels(options.isSet("model") ? options.value("model") : "gompertz-makeham");
    // One flag serves all the numeric options. A conversion sets it only when its option is
    // present, and each failed check throws, so the flag is true again whenever the next option is
    // looked at.
    bool ok = true;
    const int replicates = options.isSet("bootstrap") ? options.value("bootstrap").toInt(&ok) : 0;
    // toInt clears the flag for text such as "abc" or "1.5" and for numbers beyond int, and the
    // second test catches negatives. The memory check after this counts 160 for each replicate, so
    // 1,000 replicates ask for 160,000; it multiplies as double because a large int count times
    // 160 would overflow.
    if (!ok || replicates < 0)
        throw UsageError("--bootstrap needs a whole number of replicates, 0 or more");
    // Each replicate keeps its parameters, mean age and life expectancy.
    requireMemory("--bootstrap " + std::to_string(replicates), double(replicates) * 160.0);
    // The seed is read as an unsigned 64-bit number, hence the upper limit in the message. It is
    // written to summary.json with the bootstrap, so that a run can be repeated with the same
    // seed.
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
    const QString intervalKind =
        options.isSet("intervals") ? options.value("intervals").trimmed().toLower() : "wald";
    if (intervalKind != "wald" && intervalKind != "profile")
        throw UsageError("--intervals needs wald or profile");
    const QString by = options.value("by").trimmed().toUpper();
    // The test on isSet lets an absent option pass with an empty text, while an option given with
    // a blank value is refused. Upper case is applied first, so "sex" and "SEX" are the same.
    if (options.isSet("by") && by != "SEX" && by != "RACE")
        throw UsageError("--by needs SEX or RACE");
    const QString sexFilter = options.value("sex").trimmed();
    const QString raceFilter = options.value("race").trimmed();
    // An empty filter stands for no selection and is written as null in summary.json. A blank
    // value given on purpose is therefore refused here, since it would otherwise take in every
    // record without a word.
    if (options.isSet("sex") && sexFilter.isEmpty())
        throw UsageError("--sex needs a value");
    if (options.isSet("race") && raceFilter.isEmpty())
        throw UsageError("--race needs a value");
    const QString outDir = options.isSet("out") ? options.value("out") : QStringLiteral(".");
    // The database and the parameter file are checked before the folder is created, so a wrong
    // input path does not leave an empty output folder behind.
    requireDatabase(db);
    const QString params =
        options.isSet("params") ? options.value("params") : defaultParameterFile();
    requireFile(params, "parameter file");
    // mkpath creates missing parent folders too and also succeeds when the folder is already
    // there, so running again into the same folder is fine.
    if (!QDir().mkpath(outDir))
        throw UsageError("cannot create the folder \"" + outDir.toStdString() + "\"");
    const std::string parameterFile = params.toStdString();
    DemographyOptions demography;
    demography.Models = kinds;
    demography.Replicates = replicates;
    demography.Seed = seed;
    demography.LifeTableStep = lifeTableStep;
    demography.Growth = growth;
    demography.ProfileIntervals = intervalKind == "profile";
    demography.By = by.toStdString();
    demography.Sex = sexFilter.toStdString();
    demography.Race = raceFilter.toStdString();
    // Compares texts as QString because its case folding covers letters beyond ASCII, which
    // comparing the bytes of the std::string would not. Blanks are not ignored here, so both the
    // filter and the record's value are trimmed before they get this far.
    demography.SameText = [](const std::string& value, const std::string& selected) {
        return QString::fromStdString(value).compare(QString::fromStdString(selected),
                                                     Qt::CaseInsensitive) == 0;
    };
    demography.Source = db.toStdString();
    demography.RecordTraits = SkeletonColumns::recordTraits();
    const ParameterSet parameters = ReadParameterSet(parameterFile);

    SkeletonTable table;
    table.setDatabase(db);
    table.setReadOnly(true); // a read never changes the file
    table.open();
    // Held in an optional so that the display can be ended at a chosen point below, before the
    // messages are printed, and not only when the function returns.
    std::optional<TerminalProgress> progress;
    progress.emplace("likelihood curves of record", table.recordCount());
    int row = 0;
    // Puts the table on its first record. The reader below uses the current record and only then
    // moves on, so it needs a valid position to start from.
    table.first();
    // Hands out one record per call and returns false once the table is at its end. It works on
    // the table's cursor and the row counter by reference, so it can be run through only once, and
    // both must outlive the call that uses it.
    const auto read = [&](DemographyRecord& record) {
        if (table.eof())
            return false;
        progress->step(++row);
        // Sex and race are set before the scores are read, so a record whose scores cannot be read
        // still carries them along with its failure text.
        record.Values.Sex = table.displayText("SEX").trimmed().toStdString();
        record.Values.Race = table.displayText("RACE").trimmed().toStdString();
        record.Name = table.displayText("SKELETON_NAME").toStdString();
        // The label escapes the control characters of the name, while Name keeps the text as the
        // table gives it, for the CSV file.
        record.Label =
            table.displayText("SKELETON_ID").toStdString() + " " + EscapeControls(record.Name);
        try {
            // The scores arrive as a whole new object that replaces record.Values. Sex and race
            // are copied into it first, because the move would otherwise overwrite the trimmed
            // texts set above.
            RecordScores values = table.recordScores();
            values.Sex = record.Values.Sex;
            values.Race = record.Values.Race;
            record.Values = std::move(values);
        } catch (const std::exception& e) {
            // The error is stored in the record instead of being passed on, so that one unreadable
            // record does not end the whole run.
            record.Failure = e.what();
        }
        // Stands after the catch so that a failing record is passed over as well; inside the try
        // block the same record would come back on every call and the reading would never end.
        table.next();
        return true;
    };
    std::optional<TerminalProgress> bootstrapProgress;
    // The second display is created at the first replicate reported, so nothing about a bootstrap
    // is shown while records are still being read or when no replicates are asked for.
    demography.BootstrapProgress = [&](int done) {
        if (!bootstrapProgress)
            bootstrapProgress.emplace("bootstrap replicate", replicates);
        bootstrapProgress->step(done);
    };
    // All reading and fitting happens in this call, which pulls the records through the reader
    // above. What follows only reports and writes the result.
    const DemographyResult result = EstimateDemography(read, parameters, demography);
    // Ends both displays before the first message, so that neither is still active while errors
    // and the summary are printed.
    progress.reset();
    bootstrapProgress.reset();
    int status = ExitOk;
    const std::string& assumption = result.Assumption;
    // A record left out marks the run as failed but does not stop it: the files are still written
    // from the remaining records.
    for (const std::string& leftOut : result.LeftOut) {
        printError(QString::fromStdString(leftOut));
        status = ExitFailed;
    }
    // One model that did not converge is enough for a failed status, even if another converged and
    // the posteriors could be computed. Where the mean age and life expectancy are determined all
    // the same, a second message gives them.
    for (const MortalityFit& f : result.Fits) {
        if (f.Converged)
            continue;
        const QString kind = QString::fromStdString(MortalityName(f.Model.Kind));
        printError(QStringLiteral("vetra-cli demography: %1 did not converge: %2")
                       .arg(kind, QString::fromStdString(f.Problem)));
        if (f.IntervalsOfAges)
            printError(QStringLiteral("vetra-cli demography: %1: %2")
                           .arg(kind, QString::fromStdString(DeterminedText(f, assumption))));
        status = ExitFailed;
    }
    // Warnings are printed in the same way but leave the status alone, so a run with warnings can
    // still end with ExitOk.
    for (const std::string& w : result.Warnings)
        printError(QString::fromStdString("vetra-cli demography: warning: " + w));
    // This must stay a reference to the result's own list. Further down the chosen model is
    // recognised by address, with &f == chosen, and in a copy of the list no element would ever
    // match.
    const std::vector<MortalityFit>& fits = result.Fits;
    // Null when there is no model for the posteriors; every use below either tests for this or
    // comes after the early return.
    const MortalityFit* chosen = result.ChosenFit();
    const std::optional<BootstrapResult>& boot = result.Bootstrap;
    const int leftOut = static_cast<int>(result.LeftOut.size());

    // summary.json
    std::ostringstream json;
    // The JSON is put together by hand: each later section brings its own leading comma, so an
    // optional one can be left out without breaking the syntax. The age grid is fixed text and
    // does not follow the result, so it has to be changed along with the grid used for the fit.
    json << "{\n  \"database\": " << JsonString(db.toStdString())
         << ",\n  \"parameters\": " << JsonString(parameterFile) << ",\n  \"selection\": {\"sex\": "
         << (sexFilter.isEmpty() ? "null" : JsonString(sexFilter.toStdString()))
         << ", \"race\": " << (raceFilter.isEmpty() ? "null" : JsonString(raceFilter.toStdString()))
         << "},\n  \"records\": {\"matching\": " << result.Matching
         << ", \"analysed\": " << result.Individuals.size()
         << ", \"nothing_scored\": " << result.NothingScored << ", \"left_out\": " << leftOut
         << "},\n  \"age_grid\": [15, 110, 0.25],\n  \"growth\": " << JsonNumber(growth)
         << ",\n  \"intervals\": " << JsonString(intervalKind.toStdString())
         << ",\n  \"models\": [";
    for (std::size_t m = 0; m < fits.size(); ++m) {
        const MortalityFit& f = fits[m];
        json << (m ? "," : "") << "\n    {\"model\": " << JsonString(MortalityName(f.Model.Kind))
             << ", \"converged\": " << (f.Converged ? "true" : "false")
             << ", \"starts\": " << f.Starts << ", \"starts_agreeing\": " << f.StartsAgreeing
             << ", \"evaluations\": " << f.Evaluations;
        // A model that did not converge gets its reason, and no parameters or AIC. If its ages are
        // determined, they follow with their intervals and a note on what was held fixed, and the
        // rest of the loop is skipped.
        if (!f.Converged) {
            json << ", \"problem\": " << JsonString(f.Problem);
            if (f.IntervalsOfAges) {
                // Gathers the names for the note while the loop writes them as a list. With c
                // alone undetermined, the note reads "the other parameters' information, c held at
                // the value the search ended on".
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
        // The bootstrap is run for the chosen model only, so its intervals must not be attached to
        // the other fits, although boot is set for the whole loop.
        const bool booted = boot && &f == chosen;
        // Names, Theta, StandardError and ThetaInterval share one order, and so do the bootstrap
        // and profile intervals, so a single index serves them all.
        for (std::size_t p = 0; p < names.size(); ++p) {
            json << (p ? "," : "") << "\n       " << JsonString(names[p])
                 << ": {\"estimate\": " << JsonNumber(f.Model.Theta[p])
                 << ", \"se\": " << JsonNumber(f.StandardError[p])
                 << ", \"interval95\": " << interval(f.ThetaInterval[p]);
            if (booted)
                json << ", \"bootstrap95\": " << interval(boot->ThetaInterval[p]);
            // Profiles has an entry for every fit, and an empty Theta in it means that none were
            // traced. The same test decides further down whether the profile of the mean age is
            // written.
            if (!result.Profiles[m].Theta.empty())
                json << profileJson(result.Profiles[m].Theta[p]);
            json << "}";
        }
        json << "},\n     \"mean_age_at_death\": {\"estimate\": " << JsonNumber(f.MeanAge)
             << ", \"interval95\": " << interval(f.MeanAgeInterval);
        if (booted)
            json << ", \"bootstrap95\": " << interval(boot->MeanAgeInterval);
        if (!result.Profiles[m].Theta.empty())
            json << profileJson(result.Profiles[m].MeanAge);
        // The mean age needs the note only when a growth rate was given, while the life expectancy
        // below states its assumption in every case. Comparing with exactly 0.0 works because the
        // default is that very value and "0" converts to it without rounding.
        if (growth != 0.0)
            json << ", \"note\": " << JsonString(assumption);
        json << "},\n     \"life_expectancy_at_15\": {\"estimate\": "
             << JsonNumber(f.LifeExpectancy)
             << ", \"interval95\": " << interval(f.LifeExpectancyInterval);
        if (booted)
            json << ", \"bootstrap95\": " << interval(boot->LifeExpectancyInterval);
        json << ", \"note\": " << JsonString(assumption) << "}";
        // The test is optional for each model, and the key is left out when there is none.
        if (result.Goodness[m])
            json << ",\n     \"goodness_of_fit\": " << goodnessJson(*result.Goodness[m]);
        json << "}";
    }
    json << "\n  ],\n  \"posterior_model\": "
         << (chosen ? JsonString(MortalityName(chosen->Model.Kind)) : "null");
    // "settled" gives the number of replicates whose fit succeeded. It can be lower than
    // "replicates", and the bootstrap intervals should be read with that in mind.
    if (boot)
        json << ",\n  \"bootstrap\": {\"replicates\": " << boot->Replicates
             << ", \"settled\": " << boot->Converged << ", \"seed\": " << seed << "}";
    json << ",\n  \"comparison\": " << comparisonJson(result.Comparison);
    // Dereferences the chosen fit without a test of its own: a life table exists only for the
    // model the posteriors use, so a filled Table implies that chosen is set.
    if (result.Table)
        json << ",\n  \"life_table\": "
             << lifeTableJson(*result.Table, result.TableBand, *chosen, assumption);
    if (chosen != nullptr)
        json << ",\n  \"curves\": " << curvesJson(result.YearCurves, *chosen);
    json << ",\n  \"non_parametric\": " << nonParametricJson(result.NonParametric);
    if (result.Groups)
        json << ",\n  \"groups\": " << groupsJson(*result.Groups, by.toStdString());
    json << ",\n  \"warnings\": [";
    const std::vector<std::string>& warnings = result.Warnings;
    for (std::size_t w = 0; w < warnings.size(); ++w)
        json << (w ? "," : "") << "\n    " << JsonString(warnings[w]);
    json << (warnings.empty() ? "]" : "\n  ]") << "\n}\n";
    const QDir out(outDir);
    // Written before the check on the chosen model, so the reasons why no model converged are on
    // disk even when the command stops right after.
    writeFile(out.filePath("summary.json"), json.str());

    // Ends the run when there is no model for the posteriors. Everything below dereferences chosen
    // and result.Table without asking again, so it must stay behind this return. The hint about
    // Gompertz is given only if that model was not among those already tried.
    if (chosen == nullptr) {
        printError("vetra-cli demography: no model converged; individuals.csv and the plot are "
                   "not written");
        // The demonstration's twenty skeletons carry no Makeham term, nor Siler's five.
        if (std::find(kinds.begin(), kinds.end(), MortalityKind::Gompertz) == kinds.end())
            printError("vetra-cli demography: a small sample may carry only Gompertz's two "
                       "parameters: try --model gompertz");
        return ExitFailed;
    }

    // individuals.csv
    std::ostringstream csv;
    csv << "SKELETON_ID,SKELETON_NAME,SEX,RACE,POSTERIOR_MODE,POSTERIOR_MEAN,HDI95_LOW,HDI95_"
           "HIGH\n";
    // One line per analysed record, in the column order of the header above. Name, sex and race
    // are free text and go through CsvCell, because a comma or quote in a name would otherwise
    // shift the columns.
    for (const DemographyIndividual& r : result.Individuals) {
        const Posterior& p = r.Estimate;
        char values[128];
        std::snprintf(values, sizeof values, "%.2f,%.2f,%.3f,%.3f", p.Mode, p.Mean, p.Hdi.Low,
                      p.Hdi.High);
        csv << r.SkeletonID << "," << CsvCell(r.Name) << "," << CsvCell(r.Sex) << ","
            << CsvCell(r.Race) << "," << values << "\n";
    }
    writeFile(out.filePath("individuals.csv"), csv.str());
    writeFile(out.filePath("life-table.csv"), lifeTableCsv(*result.Table, result.TableBand));

    // One set of data feeds all three figures, so the fitted curve, its bands and the assumption
    // shown with them come from the same fit.
    DemographyPlotData plotData;
    plotData.Fitted = chosen->Model;
    plotData.PosteriorSum = result.PosteriorSum;
    plotData.Skeletons = static_cast<int>(result.Individuals.size());
    plotData.LifeExpectancyNote = assumption;
    plotData.Curves = result.Curves;
    plotData.NonParametric = result.NonParametric.Masses;
    QStringList written = {out.filePath("individuals.csv"), out.filePath("life-table.csv"),
                           out.filePath("summary.json")};
    // The list is built in full before the loop starts, so all three figures are computed before
    // the first is written, and each is then saved in three formats without being computed again.
    for (const auto& [name, figure] :
         {std::pair{QStringLiteral("demography"), DemographyFigure(plotData)},
          std::pair{QStringLiteral("hazard"), HazardFigure(plotData)},
          std::pair{QStringLiteral("survivorship"), SurvivorshipFigure(plotData)}})
        for (const char* suffix : {".svg", ".png", ".pdf"}) {
            // The path is added to the list first and then used from there, so the file written
            // and the name printed at the end cannot differ.
            written.push_back(out.filePath(name + suffix));
            WriteFigure(figure, written.back());
        }
    // Groups is filled only when --by was given, so groups.svg, .png and .pdf from an earlier run
    // stay in the folder untouched if the option is dropped.
    if (result.Groups) {
        const PlotFigure figure = GroupsFigure(*result.Groups, chosen->Model, by.toStdString());
        for (const char* suffix : {".svg", ".png", ".pdf"}) {
            written.push_back(out.filePath(QStringLiteral("groups") + suffix));
            WriteFigure(figure, written.back());
        }
    }

    // The summary on stdout.
    std::printf("Demography of %s: %zu records analysed, %d with nothing scored, %d left out\n",
                db.toLocal8Bit().constData(), result.Individuals.size(), result.NothingScored,
                leftOut);
    // Goes through the fits by index because the profiles and the goodness of fit are looked up at
    // the same position.
    for (std::size_t m = 0; m < fits.size(); ++m) {
        const MortalityFit& f = fits[m];
        const ProfileIntervals& profile = result.Profiles[m];
        if (!f.Converged) {
            std::printf("%-17s did not converge: %s\n", MortalityName(f.Model.Kind).c_str(),
                        f.Problem.c_str());
            if (f.IntervalsOfAges)
                std::printf("  %s\n", DeterminedText(f, assumption).c_str());
            continue;
        }
        // The mark for the lowest AIC is shown only when several models were fitted; with a single
        // one it would say nothing.
        std::printf("%-17s log-likelihood %.3f  AIC %.3f%s\n", MortalityName(f.Model.Kind).c_str(),
                    f.LogLikelihood, f.Aic, &f == chosen && fits.size() > 1 ? "  (lowest)" : "");
        const auto names = MortalityParameterNames(f.Model.Kind);
        // The texts made by profileText are temporaries that live until the printf call has
        // finished, which is why their c_str() can be passed directly. Storing such a pointer in a
        // variable first would leave it dangling.
        for (std::size_t p = 0; p < names.size(); ++p)
            std::printf("  %-3s %.6g  (95 %% %.6g to %.6g%s)\n", names[p].c_str(), f.Model.Theta[p],
                        f.ThetaInterval[p].Low, f.ThetaInterval[p].High,
                        profile.Theta.empty() ? "" : profileText(profile.Theta[p], "%.6g").c_str());
        std::printf("  mean age at death %.2f  (95 %% %.2f to %.2f%s)%s\n", f.MeanAge,
                    f.MeanAgeInterval.Low, f.MeanAgeInterval.High,
                    profile.Theta.empty() ? "" : profileText(profile.MeanAge, "%.2f").c_str(),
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
        // The optional is bound by reference and tested in one step, so g can be used with ->
        // inside. The number of classes is taken from the model's shares, which hold one value per
        // class.
        if (const auto& g = result.Goodness[m])
            std::printf("  goodness of fit against %zu age classes set free: likelihood ratio "
                        "%.3f on %d degrees of freedom, %s\n",
                        g->ModelShares.size(), g->Statistic, g->DegreesOfFreedom,
                        pText(g->P).c_str());
    }
    printComparison(result.Comparison);
    if (const auto& g = result.Groups) {
        std::printf("By %s, %s:\n", by.toLower().toLocal8Bit().constData(),
                    MortalityName(g->Kind).c_str());
        for (const GroupFit& group : g->Groups) {
            // Mirrors the JSON: a group without a settled fit still gets its line with the number
            // of skeletons, so the reader sees that it was too small or failed, and why.
            if (group.Fit.Settled)
                std::printf("  %-17s n = %d  log-likelihood %.3f  mean age at death %.2f\n",
                            group.Group.c_str(), group.Skeletons, group.Fit.LogLikelihood,
                            group.Fit.MeanAge);
            else
                std::printf("  %-17s n = %d  not fitted: %s\n", group.Group.c_str(),
                            group.Skeletons, group.Fit.Problem.c_str());
        }
        if (g->Tested)
            std::printf("  one model for all: likelihood ratio %.3f on %d degrees of freedom, %s\n",
                        g->Statistic, g->DegreesOfFreedom, pText(g->P).c_str());
        else
            std::printf("  no test: %s\n", g->Problem.c_str());
    }
    // The first row is the class starting at 15, so its ex is the life expectancy at 15. Rows must
    // not be empty here, since front() on an empty list is undefined.
    std::printf("Life table of %s in %d-year classes, %s: e15 %.2f\n",
                MortalityName(chosen->Model.Kind).c_str(), lifeTableStep, assumption.c_str(),
                result.Table->Rows.front().Expectancy);
    std::printf("95 %% bands of the plots: %s\n", result.Curves.BandSource.c_str());
    std::printf("Written: %s\n", written.join(", ").toLocal8Bit().constData());
    // The status can be ExitFailed even though every file was written, when a record was left out
    // or one of the models did not converge.
    return status;
}

} // namespace vetra

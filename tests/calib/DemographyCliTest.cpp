// vetra-cli demography (and simulate --model/--theta) end to end: recovery of
// a known mortality model, the outputs on the demonstration data, the errors.

#include "CliTestSupport.h"

#include "DemographyModel.h"
#include "PdfProbe.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace vetra;

namespace
{

// VETRA_SOURCE_DIR must be defined as a string literal, because it is joined to the path by the
// compiler's concatenation of adjacent literals. The tests read these files from the source tree,
// so the tree has to be present when they run.
const QString Params = QStringLiteral(VETRA_SOURCE_DIR "/data/Parameters.dat");
const QString DemoCsv = QStringLiteral(VETRA_SOURCE_DIR "/data/demo.csv");
// The archaeological hazard's Gompertz-Makeham model, written from 15 on.
const vetra::MortalityModel Truth{vetra::MortalityKind::GompertzMakeham,
                                  {0.0001215, 0.106, 0.01273}};

// Text that does not parse as a JSON object gives an empty object, not a crash. Lookups in it then
// yield 0, false or an empty string, so a broken summary shows up as a failed comparison in the
// test that reads it.
QJsonObject readJson(const QString& file)
{
    return QJsonDocument::fromJson(readText(file).toUtf8()).object();
}

// simulatedDb turns the output of one command, simulate, into the input of another, demography.
// The ages it strips from the records go to the caller, who can then compare what the fit says of
// each skeleton with the age it was drawn with.
class DemographyCli : public CliFixture
{
protected:
    // A simulated sample as records: the AGE column dropped, since the table has none.
    QString simulatedDb(int n, int seed, const QStringList& model, std::vector<double>* ages)
    {
        // The model's options come last, so the caller chooses the distribution while the helper
        // fixes the sample size, the seed and the output file that is read back below.
        const CliRun r =
            runCli(QStringList{"simulate", "--params", Params, "--n", QString::number(n), "--seed",
                               QString::number(seed), "--out", path("sim.csv")} +
                   model);
        // EXPECT and not ASSERT: googletest's fatal assertions return without a value, which does
        // not compile in a function that returns a QString.
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        QString records;
        // Skipping empty parts drops the piece after the last line break. Without that, the final
        // "line" would split into a single cell and cells[1] would be out of range.
        for (const QString& line : readText(path("sim.csv")).split('\n', Qt::SkipEmptyParts)) {
            QStringList cells = line.split(',');
            if (ages != nullptr && cells[1] != "AGE")
                ages->push_back(cells[1].toDouble());
            // The column goes from the header and the rows alike, so the remaining names still
            // stand over their values. It has to happen after the age is read, since cells[1] is a
            // different column afterwards.
            cells.removeAt(1);
            records += cells.join(',') + '\n';
        }
        return importText(records, "sim.db");
    }
};

} // namespace

// Simulates 1000 skeletons from Truth, fits them through the command line and asks whether the
// intervals hold the values the sample was drawn from. The same fit is then followed through the
// individual posteriors, the life table, stdout and summary.json, which have to agree with one
// another. A second run on the same database adds one-year classes and a comparison of two models.
TEST_F(DemographyCli, RecoversAKnownGompertzMakehamFromAThousandSkeletons)
{
    std::vector<double> ages;
    // The theta given here is Truth written as text. The two must be changed together, because the
    // checks below compare the fitted intervals with Truth.
    const QString db = simulatedDb(
        1000, 2026, {"--model", "gompertz-makeham", "--theta", "0.0001215,0.106,0.01273"}, &ages);
    // No --model is given, so this run exercises the default, which the life table below names as
    // gompertz-makeham.
    const CliRun r = runCli({"demography", "--db", db, "--params", Params, "--out", path("out")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QJsonObject summary = readJson(path("out/summary.json"));
    EXPECT_EQ(summary["records"].toObject()["analysed"].toInt(), 1000);
    const QJsonObject fit = summary["models"].toArray()[0].toObject();
    ASSERT_TRUE(fit["converged"].toBool());
    EXPECT_EQ(fit["starts_agreeing"].toInt(), fit["starts"].toInt());
    const QJsonObject parameters = fit["parameters"].toObject();
    // Each interval must hold the true value. A 95 % interval misses it in about one sample in
    // twenty even when the fit is right, so this rests on the fixed seed: another seed, or another
    // order of random draws, can fail here with nothing wrong in the fit.
    for (const auto& [name, value] : std::vector<std::pair<const char*, double>>{
             {"a", Truth.Theta[0]}, {"b", Truth.Theta[1]}, {"c", Truth.Theta[2]}}) {
        const QJsonArray interval = parameters[name].toObject()["interval95"].toArray();
        EXPECT_LE(interval[0].toDouble(), value) << name;
        EXPECT_GE(interval[1].toDouble(), value) << name;
    }
    const QJsonArray mean = fit["mean_age_at_death"].toObject()["interval95"].toArray();
    EXPECT_LE(mean[0].toDouble(), Truth.MeanAgeAtDeath());
    EXPECT_GE(mean[1].toDouble(), Truth.MeanAgeAtDeath());
    // Holding the true mean is not enough, since a very wide interval would do that too. This also
    // asks for a width below four years.
    EXPECT_LT(mean[1].toDouble() - mean[0].toDouble(), 4.0);
    const QJsonArray e15 = fit["life_expectancy_at_15"].toObject()["interval95"].toArray();
    EXPECT_LE(e15[0].toDouble(), Truth.LifeExpectancyAt15());
    EXPECT_GE(e15[1].toDouble(), Truth.LifeExpectancyAt15());

    // Under the fitted model each skeleton's 95 % interval holds its true age
    // about as often as it says.
    const CsvTable individuals = parseTable(readText(path("out/individuals.csv")));
    // The loop pairs row i with ages[i], so the counts must match before anything is indexed.
    ASSERT_EQ(individuals.size(), ages.size());
    int inside = 0;
    for (std::size_t i = 0; i < ages.size(); ++i) {
        const auto& row = individuals[i];
        // Row i belongs to ages[i] only if the order survived simulation, import and analysis. The
        // names prove it: sim-1 goes with ages[0], sim-1000 with ages[999].
        EXPECT_EQ(row.at("SKELETON_NAME"), QStringLiteral("sim-%1").arg(i + 1));
        inside +=
            row.at("HDI95_LOW").toDouble() <= ages[i] && ages[i] <= row.at("HDI95_HIGH").toDouble();
    }
    // Of 1000 intervals about 950 should hold the true age, with a binomial standard deviation of
    // sqrt(1000 * 0.95 * 0.05), about 6.9. The limits lie some four deviations away on both sides.
    // The upper one matters as well: intervals that are too wide would hold nearly all ages.
    EXPECT_GT(inside, 920);
    EXPECT_LT(inside, 980);

    // The life table of the fitted model: its e15 is the life expectancy reported.
    const double expectancy = fit["life_expectancy_at_15"].toObject()["estimate"].toDouble();
    EXPECT_EQ(fit["life_expectancy_at_15"].toObject()["note"].toString(),
              "assuming a stationary population");
    const CsvTable table = parseTable(readText(path("out/life-table.csv")));
    // Five-year classes from 15 up to 110 make (110 - 15) / 5 = 19 rows, and the open class 110+
    // is the twentieth.
    ASSERT_EQ(table.size(), 20u);
    EXPECT_EQ(table.front().at("age"), "15");
    EXPECT_EQ(table.front().at("lx"), "100000.0");
    // The tolerance is half a unit of the second decimal, enough for an ex rounded to two places.
    // Tx is checked more sharply: divided by the 100000 who start at 15 it is again the life
    // expectancy, and 1e-5 there lets Tx be off by no more than 1.
    EXPECT_NEAR(table.front().at("ex").toDouble(), expectancy, 0.005);
    EXPECT_NEAR(table.front().at("Tx").toDouble() / 100000, expectancy, 1e-5);
    EXPECT_EQ(table[1].at("age"), "20");
    EXPECT_EQ(table.back().at("age"), "110+");
    // Whoever enters the open class dies in it, so its probability of death is exactly 1.
    EXPECT_EQ(table.back().at("qx"), "1.00000");
    // The columns ex_low95 and ex_high95 belong to a run with --bootstrap, and this one has none.
    // BootstrapIsRepeatableForOneSeed reads them.
    EXPECT_FALSE(table.front().count("ex_low95"));
    const QJsonObject lifeTable = summary["life_table"].toObject();
    EXPECT_EQ(lifeTable["model"].toString(), "gompertz-makeham");
    EXPECT_EQ(lifeTable["step"].toInt(), 5);
    EXPECT_TRUE(lifeTable["note"].toString().startsWith("assuming a stationary population"));
    const QJsonArray rows = lifeTable["rows"].toArray();
    ASSERT_EQ(rows.size(), 20);
    // summary.json carries more digits than the CSV, so the same expectancy is held to 1e-6 here.
    EXPECT_NEAR(rows[0].toObject()["ex"].toDouble(), expectancy, 1e-6);
    EXPECT_TRUE(rows[19].toObject()["open"].toBool());
    EXPECT_TRUE(r.out.contains("life expectancy at 15 " + QString::number(expectancy, 'f', 2)))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("), assuming a stationary population\n")) << r.out.toStdString();

    // With 1000 skeletons the small-sample warning, which the demonstration data draw for having
    // fewer than 30, must not appear.
    EXPECT_TRUE(summary["warnings"].toArray().isEmpty());

    // One-year classes on request, the same life expectancy; beside Gompertz,
    // whose likelihood ratio against Gompertz-Makeham finds the Makeham term.
    const CliRun yearly =
        runCli({"demography", "--db", db, "--params", Params, "--out", path("yearly"),
                "--life-table-step", "1", "--model", "gompertz,gompertz-makeham"});
    ASSERT_EQ(yearly.status, 0) << yearly.err.toStdString();
    const CsvTable single = parseTable(readText(path("yearly/life-table.csv")));
    // One-year classes give 110 - 15 = 95 closed rows and the open one.
    ASSERT_EQ(single.size(), 96u);
    EXPECT_EQ(single[1].at("age"), "16");
    // Compared as text: the width of the classes may not change the expectancy at 15 in any
    // printed digit.
    EXPECT_EQ(single.front().at("ex"), table.front().at("ex"));
    const QJsonObject comparison = readJson(path("yearly/summary.json"))["comparison"].toObject();
    const QJsonArray scores = comparison["models"].toArray();
    ASSERT_EQ(scores.size(), 2);
    // The scores keep the order of the --model list, so index 0 is gompertz and index 1 is
    // gompertz-makeham in the checks that follow.
    EXPECT_EQ(scores[1].toObject()["model"].toString(), "gompertz-makeham");
    EXPECT_GT(scores[1].toObject()["akaike_weight"].toDouble(), 0.999);
    EXPECT_NEAR(scores[0].toObject()["akaike_weight"].toDouble() +
                    scores[1].toObject()["akaike_weight"].toDouble(),
                1.0, 1e-9);
    // AIC charges 2 per parameter and BIC charges ln n. For n = 1000 and three parameters that is
    // 6 against about 20.7, so BIC must be the larger of the two.
    EXPECT_GT(scores[1].toObject()["bic"].toDouble(), scores[1].toObject()["aic"].toDouble());
    const QJsonArray tests = comparison["likelihood_ratio_tests"].toArray();
    // Two models, one nested in the other, give a single test, with the simpler one as its null.
    ASSERT_EQ(tests.size(), 1);
    EXPECT_EQ(tests[0].toObject()["null"].toString(), "gompertz");
    EXPECT_GT(tests[0].toObject()["statistic"].toDouble(), 20);
    EXPECT_LT(tests[0].toObject()["p"].toDouble(), 1e-6);
    EXPECT_TRUE(yearly.out.contains("Likelihood ratio, gompertz against gompertz-makeham: "))
        << yearly.out.toStdString();
    EXPECT_TRUE(yearly.out.contains("Akaike weight")) << yearly.out.toStdString();
}

// Follows one run in which one model fits and the other does not. The exit status reports the
// failure, yet the files are still written: the posteriors and the plot rest on the model that
// converged, while the other is described only by what the sample determines. The checks go
// through summary.json, stderr and stdout, the individuals and the two pictures.
TEST_F(DemographyCli, DemonstrationDataGivesPosteriorsSummaryAndPlots)
{
    const QString db = importText(readText(DemoCsv), "demo.db");
    const CliRun r = runCli({"demography", "--db", db, "--params", Params, "--model",
                             "gompertz,gompertz-makeham", "--out", path("demo")});
    // Twenty demonstration skeletons cannot carry a Makeham term.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("gompertz-makeham did not converge")) << r.err.toStdString();
    const QJsonObject summary = readJson(path("demo/summary.json"));
    const QJsonObject records = summary["records"].toObject();
    // The counts must add up: of 20 matching records 19 are analysed and one has nothing scored.
    EXPECT_EQ(records["matching"].toInt(), 20);
    EXPECT_EQ(records["analysed"].toInt(), 19);
    EXPECT_EQ(records["nothing_scored"].toInt(), 1);
    // Both models were asked for, but the individual posteriors can only rest on the one that
    // converged.
    EXPECT_EQ(summary["posterior_model"].toString(), "gompertz");
    const QJsonArray models = summary["models"].toArray();
    ASSERT_EQ(models.size(), 2);
    EXPECT_TRUE(models[0].toObject()["converged"].toBool());
    EXPECT_FALSE(models[1].toObject()["converged"].toBool());
    // No number stands for a parameter the sample does not determine; what
    // it does determine is given, the parameter named.
    const QJsonObject makeham = models[1].toObject();
    EXPECT_FALSE(makeham.contains("parameters"));
    EXPECT_FALSE(makeham.contains("aic"));
    EXPECT_EQ(makeham["undetermined"].toArray(), QJsonArray{"c"});
    const QJsonObject mean = makeham["mean_age_at_death"].toObject();
    const QJsonArray meanInterval = mean["interval95"].toArray();
    ASSERT_EQ(meanInterval.size(), 2);
    EXPECT_LT(meanInterval[0].toDouble(), mean["estimate"].toDouble());
    EXPECT_GT(meanInterval[1].toDouble(), mean["estimate"].toDouble());
    // The mean age at death is determined even where c is not, so the two models must agree on it
    // to within a tenth of a year.
    EXPECT_NEAR(mean["estimate"].toDouble(),
                models[0].toObject()["mean_age_at_death"].toObject()["estimate"].toDouble(), 0.1);
    EXPECT_TRUE(r.err.contains("gompertz-makeham: the sample does not determine c; it determines "
                               "the mean age at death "))
        << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("  the sample does not determine c; it determines the mean age"))
        << r.out.toStdString();
    // Nineteen skeletons: the intervals are rough, and it says so.
    const QJsonArray warnings = summary["warnings"].toArray();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].toString().startsWith("only 19 skeletons (fewer than 30): "));
    EXPECT_TRUE(r.err.contains("vetra-cli demography: warning: only 19 skeletons (fewer than 30)"))
        << r.err.toStdString();
    // The Makeham term's likelihood ratio sits on its boundary.
    const QJsonArray tests = summary["comparison"].toObject()["likelihood_ratio_tests"].toArray();
    ASSERT_EQ(tests.size(), 1);
    EXPECT_GE(tests[0].toObject()["statistic"].toDouble(), 0.0);
    // A statistic near 0 gives a p near 1 under a plain chi-square distribution and near 0.5 when
    // it is halved for a term on its boundary. The limit of 0.4 lies below both.
    EXPECT_GT(tests[0].toObject()["p"].toDouble(), 0.4);

    const CsvTable individuals = parseTable(readText(path("demo/individuals.csv")));
    ASSERT_EQ(individuals.size(), 19u);
    EXPECT_EQ(individuals[0].at("SKELETON_ID"), "1");
    EXPECT_EQ(individuals[0].at("SKELETON_NAME"), "Burial 01");
    for (const auto& row : individuals) {
        // The interval must hold the posterior's mode and stay between 15 and 110, the ages the
        // model covers.
        const double low = row.at("HDI95_LOW").toDouble(), high = row.at("HDI95_HIGH").toDouble();
        const double mode = row.at("POSTERIOR_MODE").toDouble();
        EXPECT_LE(low, mode);
        EXPECT_LE(mode, high);
        EXPECT_GE(low, 15.0);
        EXPECT_LE(high, 110.0);
    }
    // The stored results are untouched: demography is no analysis run.
    for (const auto& row : exportTable(db))
        EXPECT_TRUE(row.at("RES_ALL_MAX_LIKELIHOOD").isEmpty());

    // The labels are searched in the SVG's source, so this works while the plot writes them as
    // text and each label stays in one piece.
    const QString svg = readText(path("demo/demography.svg"));
    for (const char* label :
         {"age at death (years)", "density of age at death (per year)", "fitted gompertz density",
          "sum of the individual posteriors / n", "archaeological model", "forensic model",
          "n = 19", "assuming a stationary population"})
        EXPECT_TRUE(svg.contains(label)) << label;
    const QImage png(path("demo/demography.png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(900, 640));
    // Counts pixels of exactly the fitted curve's colour. Pixels blended with the background at
    // the curve's edges do not match, so more than 500 means a line that is really drawn across
    // the picture.
    int fitted = 0;
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x)
            fitted += png.pixelColor(x, y).rgb() == QColor(0x1f4e99).rgb();
    EXPECT_GT(fitted, 500);
}

// The hazard, survivorship and density as a paper shows them, in SVG, PNG and
// PDF, with their bands from the information or the bootstrap; the profile
// intervals beside the Wald ones.
TEST_F(DemographyCli, PlotsWithBandsAndProfileIntervals)
{
    // Runs once with profile intervals and checks the three plots in three formats, then the
    // curves and intervals in summary.json. A second run with a bootstrap shows that the source of
    // the bands changes and that the profile intervals disappear when they are not asked for.
    const QString db = importText(readText(DemoCsv), "demo.db");
    const CliRun r = runCli({"demography", "--db", db, "--params", Params, "--model", "gompertz",
                             "--intervals", "profile", "--out", path("demo")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    struct Plot {
        const char* Name;
        QStringList Labels;
    };
    // These labels must appear on each of the three plots. They are added to the plot's own labels
    // in the loop below.
    const QStringList common = {"n = 19", "95 % band (observed information, delta method)",
                                "archaeological model (fixed Gompertz-Makeham)",
                                "forensic model (fixed Gompertz-Makeham)"};
    for (const Plot& plot :
         {Plot{"demography",
               {"Age-at-death distribution", "density of age at death (per year)",
                "fitted gompertz density"}},
          Plot{"hazard", {"Hazard of death h(a)", "(log scale)", "fitted gompertz hazard"}},
          Plot{"survivorship",
               {"Survivorship l(a) from 15", "l(a), share of those alive at 15 still alive",
                "fitted gompertz survivorship"}}}) {
        const QString base = path("demo/") + plot.Name;
        const QString svg = readText(base + ".svg");
        // simplified() turns line breaks and runs of spaces into single spaces, so a label still
        // matches when the text taken from the PDF is broken up differently.
        const QString pdf = PdfProbe::text(base + ".pdf").simplified();
        for (const QString& label : plot.Labels + common) {
            EXPECT_TRUE(svg.contains(label)) << plot.Name << ": " << label.toStdString();
            EXPECT_TRUE(pdf.contains(label)) << plot.Name << ": " << label.toStdString();
        }
        EXPECT_EQ(PdfProbe::pageCount(base + ".pdf"), 1);
        // The band is drawn under the fitted curve, on every picture.
        const QImage png(base + ".png");
        ASSERT_EQ(png.size(), QSize(900, 640)) << plot.Name;
        const QImage page = PdfProbe::page(base + ".pdf", 1, 96);
        for (const QImage* picture : {&png, &page}) {
            const QRect all(QPoint(0, 0), picture->size());
            // The filled band has to cover more than 5000 pixels, the thin curve over it more than
            // 300. Both counts are asked of the PNG and of the PDF's page, so neither format can
            // lose a layer unnoticed.
            EXPECT_GT(PdfProbe::countColour(*picture, all, qRgb(0xc6, 0xd9, 0xf0), 6), 5000)
                << plot.Name;
            EXPECT_GT(PdfProbe::countColour(*picture, all, qRgb(0x1f, 0x4e, 0x99), 30), 300)
                << plot.Name;
        }
    }

    // The curves at whole years in summary.json, each inside its band.
    const QJsonObject summary = readJson(path("demo/summary.json"));
    EXPECT_EQ(summary["intervals"].toString(), "profile");
    const QJsonObject curves = summary["curves"].toObject();
    EXPECT_EQ(curves["band"].toString(), "observed information, delta method");
    const QJsonArray rows = curves["rows"].toArray();
    // Whole years from 15 to 110, both ends included, make 96 rows.
    ASSERT_EQ(rows.size(), 96);
    // Survivorship is counted from 15, so it is 1 there for whatever parameters are fitted. Its
    // band has no width at that age, and the comparison can be exact.
    EXPECT_EQ(rows[0].toObject()["survival"].toDouble(), 1.0);
    EXPECT_EQ(rows[0].toObject()["survival95"].toArray(), (QJsonArray{1.0, 1.0}));
    for (const auto& row : rows)
        for (const char* name : {"hazard", "survival", "density"}) {
            const QJsonObject o = row.toObject();
            const QJsonArray band = o[QString(name) + "95"].toArray();
            // The limits may equal the value, as they do for survival at 15. A strict comparison
            // would fail on the first row.
            EXPECT_LE(band[0].toDouble(), o[name].toDouble()) << name << o["age"].toDouble();
            EXPECT_GE(band[1].toDouble(), o[name].toDouble()) << name << o["age"].toDouble();
        }

    // Profile intervals hold the estimate, on stdout and in summary.json.
    const QJsonObject fit = summary["models"].toArray()[0].toObject();
    for (const QJsonObject& value :
         {fit["parameters"].toObject()["a"].toObject(),
          fit["parameters"].toObject()["b"].toObject(), fit["mean_age_at_death"].toObject()}) {
        const QJsonArray profile = value["profile95"].toArray();
        // The size is asserted before the two ends are read: a missing profile95 would give an
        // empty array.
        ASSERT_EQ(profile.size(), 2);
        EXPECT_LT(profile[0].toDouble(), value["estimate"].toDouble());
        EXPECT_GT(profile[1].toDouble(), value["estimate"].toDouble());
    }
    // The pattern leaves the numbers open but fixes the layout: the estimate, then in one pair of
    // brackets the 95 % interval and the profile interval after a semicolon.
    EXPECT_TRUE(r.out.contains(QRegularExpression(
        R"(  mean age at death [0-9.]+  \(95 % [0-9.]+ to [0-9.]+; profile [0-9.]+ to [0-9.]+\))")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("95 % bands of the plots: observed information, delta method"));

    // With a bootstrap of 20 replicates or more, the bands are its percentiles.
    const CliRun booted = runCli({"demography", "--db", db, "--params", Params, "--model",
                                  "gompertz", "--bootstrap", "20", "--out", path("boot")});
    ASSERT_EQ(booted.status, 0) << booted.err.toStdString();
    EXPECT_EQ(readJson(path("boot/summary.json"))["curves"].toObject()["band"].toString(),
              "parametric bootstrap");
    EXPECT_TRUE(readText(path("boot/hazard.svg")).contains("95 % band (parametric bootstrap)"));
    // Without --intervals profile the parameters carry no profile interval.
    EXPECT_FALSE(readJson(path("boot/summary.json"))["models"]
                     .toArray()[0]
                     .toObject()["parameters"]
                     .toObject()["a"]
                     .toObject()
                     .contains("profile95"));
}

// Splits the 19 analysed skeletons into ten women and nine men, one group on each side of the
// limit of ten for a fit of its own. The men are still counted, listed and named in the plot, and
// the reason for the missing test has to reach summary.json, stdout and the plot.
TEST_F(DemographyCli, BySexFitsEachSexOrSaysWhyItCannotTest)
{
    const QString db = importText(readText(DemoCsv), "demo.db");
    const CliRun r = runCli({"demography", "--db", db, "--params", Params, "--model", "gompertz",
                             "--by", "sex", "--out", path("demo")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QJsonObject groups = readJson(path("demo/summary.json"))["groups"].toObject();
    EXPECT_EQ(groups["by"].toString(), "SEX");
    EXPECT_EQ(groups["model"].toString(), "gompertz");
    const QJsonArray each = groups["groups"].toArray();
    ASSERT_EQ(each.size(), 2);
    int skeletons = 0;
    QStringList names;
    for (const auto& g : each) {
        skeletons += g.toObject()["skeletons"].toInt();
        names << g.toObject()["group"].toString();
    }
    // The groups must share out all analysed skeletons: 10 + 9 = 19.
    EXPECT_EQ(skeletons, 19);
    // Sorted so that the check does not depend on the order in which the groups are written.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Female", "Male"}));
    // Nine men are too few to fit apart: no test, and why.
    const QJsonObject test = groups["one_model_for_all"].toObject();
    EXPECT_EQ(test["problem"].toString(),
              "Male has 9 skeletons, too few to fit apart (fewer than 10)");
    EXPECT_FALSE(test.contains("p"));
    EXPECT_TRUE(r.out.contains("By sex, gompertz:\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("  Male              n = 9  not fitted: too few skeletons to fit "
                               "apart\n"))
        << r.out.toStdString();
    const QString svg = readText(path("demo/groups.svg"));
    for (const char* label : {"Age-at-death distribution by sex, gompertz; no test: Male has 9",
                              "all, n = 19", "Female, n = 10", "Male, n = 9 (not fitted)"})
        EXPECT_TRUE(svg.contains(label)) << label;
    EXPECT_TRUE(PdfProbe::text(path("demo/groups.pdf")).contains("Female, n = 10"));
    EXPECT_FALSE(QImage(path("demo/groups.png")).isNull());
}

TEST_F(DemographyCli, RecordWithoutSexIsLeftOutAndCounted)
{
    // The demonstration records, the third without its sex.
    QStringList lines = readText(DemoCsv).split('\n');
    // lines[0] is the header, so lines[3] is the third record. The pattern keeps the first field
    // and empties the second: a line starting "Burial 03,Male," would become "Burial 03,,". The
    // comma stays, so the later fields keep their columns.
    lines[3].replace(QRegularExpression("^([^,]*),[^,]*,"), "\\1,,");
    const QString db = importText(lines.join('\n'), "demo.db");
    const CliRun r = runCli({"demography", "--db", db, "--params", Params, "--model", "gompertz",
                             "--out", path("out")});
    // Status 1 reports the record left out, although the other records are analysed and their
    // results written.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("3 Burial 03: SEX is empty")) << r.err.toStdString();
    const QJsonObject records = readJson(path("out/summary.json"))["records"].toObject();
    EXPECT_EQ(records["matching"].toInt(), 20);
    // 20 matching records, less the one with nothing scored and the one left out, leave 18.
    EXPECT_EQ(records["analysed"].toInt(), 18);
    EXPECT_EQ(records["left_out"].toInt(), 1);
    const CsvTable individuals = parseTable(readText(path("out/individuals.csv")));
    ASSERT_EQ(individuals.size(), 18u);
    // Rows 0 and 1 are records 1 and 2. Record 3 is missing, so the next row must be 4: the IDs
    // are not renumbered.
    EXPECT_EQ(individuals[2].at("SKELETON_ID"), "4");
}

// A record is set up as analyse sets it up: a score that is no stage of its
// trait leaves the record out, named (it was taken as no score).
TEST_F(DemographyCli, RecordWithAScoreThatIsNoStageIsLeftOutAndNamed)
{
    // The demonstration records, the third with a relief of 8 on the right
    // (its stages are 1 to 6).
    QStringList lines = readText(DemoCsv).split('\n');
    QStringList cells = lines[3].split(',');
    // cells[4] is the right side's relief, the value that the expected message names along with
    // its valid stages.
    cells[4] = "8";
    cells[5] = "0";
    lines[3] = cells.join(',');
    const QString db = importText(lines.join('\n'), "demo.db");
    const CliRun r = runCli({"demography", "--db", db, "--params", Params, "--model", "gompertz",
                             "--out", path("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("3 Burial 03: Scores outside their traits' stages; nothing was "
                               "calculated:\nDATA_PUB_RELIEF right: 8 (valid stages 1-6)"))
        << r.err.toStdString();
    const QJsonObject records = readJson(path("out/summary.json"))["records"].toObject();
    EXPECT_EQ(records["analysed"].toInt(), 18);
    EXPECT_EQ(records["left_out"].toInt(), 1);
}

// Runs the same command twice into different directories and compares the summaries whole.
// summary.json can therefore hold nothing that differs between runs, such as a time or the name of
// the output directory.
TEST_F(DemographyCli, BootstrapIsRepeatableForOneSeed)
{
    const QString db = importText(readText(DemoCsv), "demo.db");
    const QStringList args{"demography", "--db",        db,  "--params", Params, "--model",
                           "gompertz",   "--bootstrap", "8", "--seed",   "3"};
    ASSERT_EQ(runCli(args + QStringList{"--out", path("b1")}).status, 0);
    ASSERT_EQ(runCli(args + QStringList{"--out", path("b2")}).status, 0);
    const QString text = readText(path("b1/summary.json"));
    EXPECT_EQ(text, readText(path("b2/summary.json")));
    const QJsonObject summary = QJsonDocument::fromJson(text.toUtf8()).object();
    EXPECT_EQ(summary["bootstrap"].toObject()["replicates"].toInt(), 8);
    const QJsonObject mean =
        summary["models"].toArray()[0].toObject()["mean_age_at_death"].toObject();
    const QJsonArray boot = mean["bootstrap95"].toArray();
    ASSERT_EQ(boot.size(), 2);
    // Eight replicates give too rough an interval to demand that it hold the estimate, so each end
    // is allowed five years beyond it.
    EXPECT_LT(boot[0].toDouble(), mean["estimate"].toDouble() + 5);
    EXPECT_GT(boot[1].toDouble(), mean["estimate"].toDouble() - 5);
    // The life table carries the bootstrap's bands of lx and ex.
    const CsvTable table = parseTable(readText(path("b1/life-table.csv")));
    // Eight replicates already give the life table its bands, although the bands of the plots need
    // twenty.
    ASSERT_EQ(table.size(), 20u);
    for (const auto& row : table) {
        EXPECT_LE(row.at("ex_low95").toDouble(), row.at("ex_high95").toDouble());
        EXPECT_LE(row.at("lx_low95").toDouble(), row.at("lx_high95").toDouble());
    }
    // The table starts from 100000 at 15 in each replicate, so the band of lx has no width there.
    // Row 5 is age 15 + 5 * 5 = 40, where the replicates differ and the band must be open.
    EXPECT_EQ(table.front().at("lx_low95"), "100000.0");
    EXPECT_LT(table[5].at("lx_low95").toDouble(), table[5].at("lx_high95").toDouble());
}

TEST_F(DemographyCli, GrowthOfZeroIsTheStationaryPopulationAndOtherRatesSaySo)
{
    const QString db = importText(readText(DemoCsv), "demo.db");
    const QStringList args{"demography", "--db", db, "--params", Params, "--model", "gompertz"};
    const QStringList files{"summary.json", "life-table.csv", "individuals.csv"};
    // The texts of this run are read before the next one writes to the same directory and replaces
    // the files. Sharing the directory also lets stdout and stderr be compared whole, whatever
    // paths they might mention.
    const CliRun plain = runCli(args + QStringList{"--out", path("a")});
    ASSERT_EQ(plain.status, 0) << plain.err.toStdString();
    QStringList texts;
    for (const QString& file : files)
        texts << readText(path("a/") + file);
    const CliRun zero = runCli(args + QStringList{"--out", path("a"), "--growth", "0"});
    ASSERT_EQ(zero.status, 0) << zero.err.toStdString();
    EXPECT_EQ(zero.out, plain.out);
    EXPECT_EQ(zero.err, plain.err);
    for (int f = 0; f < files.size(); ++f)
        EXPECT_EQ(readText(path("a/") + files[f]), texts[f]) << files[f].toStdString();
    // texts follows the order of files, so texts[0] is summary.json of the run without --growth.
    const QString stationary = texts[0];

    // Growing by 1 % a year: the same deaths come from cohorts that live longer.
    const CliRun growing = runCli(args + QStringList{"--out", path("growing"), "--growth", "0.01"});
    ASSERT_EQ(growing.status, 0) << growing.err.toStdString();
    EXPECT_FALSE(growing.out.contains("stationary")) << growing.out.toStdString();
    EXPECT_TRUE(growing.out.contains("), assuming a population growing by 1 % a year\n"))
        << growing.out.toStdString();
    const QJsonObject summary = readJson(path("growing/summary.json"));
    EXPECT_EQ(summary["growth"].toDouble(), 0.01);
    const QJsonObject fit = summary["models"].toArray()[0].toObject();
    EXPECT_EQ(fit["mean_age_at_death"].toObject()["note"].toString(),
              "assuming a population growing by 1 % a year");
    EXPECT_EQ(fit["life_expectancy_at_15"].toObject()["note"].toString(),
              "assuming a population growing by 1 % a year");
    const QJsonObject still =
        QJsonDocument::fromJson(stationary.toUtf8()).object()["models"].toArray()[0].toObject();
    // In a growing population the older dead come from smaller birth cohorts and are rarer among
    // the deaths. At 1 % a year, a difference of 40 years in age weighs them by exp(-0.4), about
    // 0.67. To explain the same skeletons the fitted mortality must therefore be lower, and the
    // expectancy higher.
    EXPECT_GT(fit["life_expectancy_at_15"].toObject()["estimate"].toDouble(),
              still["life_expectancy_at_15"].toObject()["estimate"].toDouble());
    EXPECT_TRUE(summary["life_table"].toObject()["note"].toString().startsWith(
        "assuming a population growing by 1 % a year"));
}

// One wrong call and what it must answer. Message is a part of what is expected on stderr, not the
// whole of it.
struct ErrorCase {
    // Becomes the end of the test's name, so it may hold only letters and digits and must differ
    // from case to case.
    const char* Name;
    QStringList Args; // after --db DB --params P --out DIR
    const char* Csv;  // the records; nullptr: the demonstration data
    int Status;
    const char* Message;
};

// CliFixture already brings in googletest's Test class, so only the parameter interface is added.
// TestWithParam would bring in Test a second time.
class DemographyErrors : public CliFixture, public ::testing::WithParamInterface<ErrorCase>
{
};

// The case's options follow a complete, valid call, so whatever goes wrong is due to them or to
// the case's own records. Besides the status and the message, no result file may be left behind
// and stdout must stay empty, so that a script reading it never takes an error for a result.
TEST_P(DemographyErrors, ClearMessageStatusAndNoResult)
{
    const ErrorCase& c = GetParam();
    const QString db =
        c.Csv == nullptr ? importText(readText(DemoCsv), "t.db") : importText(c.Csv, "t.db");
    const CliRun r = runCli(
        QStringList{"demography", "--db", db, "--params", Params, "--out", path("out")} + c.Args);
    EXPECT_EQ(r.status, c.Status) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.Message)) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("out/individuals.csv")));
    EXPECT_FALSE(QFile::exists(path("out/demography.svg")));
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
}

// The status separates two kinds of failure: 2 when an option itself is wrong, 1 when the options
// are fine but the records give no result. In the memory case 2000000000 still fits a 32-bit int,
// so it is refused for its size and not as a malformed number; 320 GB for that many replicates is
// 160 bytes each.
INSTANTIATE_TEST_SUITE_P(
    Demography, DemographyErrors,
    ::testing::Values(
        ErrorCase{"UnknownModel", {"--model", "weibull"}, nullptr, 2, "unknown model 'weibull'"},
        ErrorCase{"UnknownModelInAList",
                  {"--model", "gompertz,makeham"},
                  nullptr,
                  2,
                  "unknown model 'makeham'"},
        ErrorCase{"NoRecordOfTheSex", {"--sex", "Unknown"}, nullptr, 1, "no record of sex Unknown"},
        ErrorCase{"NoRecordOfSexAndRace",
                  {"--sex", "male", "--race", "Asian"},
                  nullptr,
                  1,
                  "no record of sex male and race Asian"},
        ErrorCase{"EmptyTable", {}, "SKELETON_NAME,SEX,RACE\n", 1, "holds no record"},
        ErrorCase{"NothingScored",
                  {},
                  "SKELETON_NAME,SEX,RACE,HAZARDFUNC\nA,Female,White,Archeological\n",
                  1,
                  "none of the 1 record could be analysed (1 with nothing scored)"},
        ErrorCase{
            "ModelThatDoesNotConverge", {"--model", "siler"}, nullptr, 1, "siler did not converge"},
        // The default on the demonstration data: the message names the model that fits.
        ErrorCase{"DefaultModelNamesTheOneToTry", {}, nullptr, 1, "try --model gompertz"},
        ErrorCase{"BadBootstrap", {"--bootstrap", "many"}, nullptr, 2, "--bootstrap needs"},
        ErrorCase{"BootstrapBeyondTheMemory",
                  {"--bootstrap", "2000000000"},
                  nullptr,
                  2,
                  "--bootstrap 2000000000 needs about 320 GB of memory; this machine has"},
        ErrorCase{"BadSeed", {"--seed", "-1"}, nullptr, 2, "--seed needs"},
        ErrorCase{"GrowthThatIsNoNumber",
                  {"--growth", "fast"},
                  nullptr,
                  2,
                  "--growth needs a rate per year from -0.1 to 0.1"},
        ErrorCase{"GrowthBeyondTenPercent",
                  {"--growth", "0.5"},
                  nullptr,
                  2,
                  "--growth needs a rate per year from -0.1 to 0.1"},
        ErrorCase{"LifeTableStepOfTwo",
                  {"--life-table-step", "2"},
                  nullptr,
                  2,
                  "--life-table-step needs 1 or 5 (years)"},
        ErrorCase{"IntervalsOfAnotherKind",
                  {"--intervals", "bayes"},
                  nullptr,
                  2,
                  "--intervals needs wald or profile"},
        ErrorCase{"GroupsByAnotherColumn", {"--by", "age"}, nullptr, 2, "--by needs SEX or RACE"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DemographyCli, MissingDatabaseIsAUsageError)
{
    // The file is never created here. A database that does not exist counts as a wrong option,
    // hence status 2, unlike a table without records, which gives 1.
    const CliRun r = runCli({"demography", "--db", path("none.db"), "--params", Params});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("does not exist")) << r.err.toStdString();
}

TEST_F(DemographyCli, SimulateDrawsAgesFromTheModelGiven)
{
    // No --out is given, so the simulated table arrives on stdout and can be compared and parsed
    // directly from the run's output.
    const QStringList base{"simulate", "--params", Params, "--n", "300", "--seed", "9"};
    const QStringList gm{"--model", "gompertz-makeham", "--theta", "0.0001215,0.106,0.01273"};
    const CliRun a = runCli(base + gm);
    ASSERT_EQ(a.status, 0) << a.err.toStdString();
    // The same seed and model must repeat the table exactly, while leaving the model out has to
    // change it: the ages then come from another distribution.
    EXPECT_EQ(runCli(base + gm).out, a.out);
    EXPECT_NE(runCli(base).out, a.out);
    // A younger population: a steeper Gompertz hazard from 15.
    const CliRun young = runCli(base + QStringList{"--model", "gompertz", "--theta", "0.02,0.08"});
    ASSERT_EQ(young.status, 0);
    // An empty table gives 0 / 0, which is not a number. Comparisons with it are false, so the
    // check below fails instead of passing by accident.
    auto meanAge = [](const QString& csv) {
        const CsvTable t = parseTable(csv);
        double sum = 0;
        for (const auto& row : t)
            sum += row.at("AGE").toDouble();
        return sum / double(t.size());
    };
    // At 40, 25 years after the start, the hazard is 0.02 * exp(0.08 * 25), about 0.148, against
    // about 0.0145 for the other model. A gap of more than ten years between the mean ages is
    // therefore far beyond chance with 300 skeletons.
    EXPECT_LT(meanAge(young.out), meanAge(a.out) - 10);

    struct Bad {
        QStringList Args;
        const char* Message;
    };
    // Each entry breaks one rule and must be refused with status 2. The siler entry has the right
    // count of five values, so that the x is what is found. In the last two, a hazard of 100 a
    // year at 15 leaves about four days to live on average, while 1e-300 * exp(5 * 95) is still
    // only about 1e-94 at 110, so nobody dies before that age.
    for (const Bad& b : std::vector<Bad>{
             {{"--model", "gompertz", "--theta", "0.02"}, "gompertz needs 2 parameters (a, b)"},
             {{"--model", "siler", "--theta", "1,2,x,4,5"}, "--theta needs numbers"},
             {{"--model", "gompertz", "--theta", "0.02,-1"}, "must be a positive number"},
             {{"--model", "weibull", "--theta", "1,2"}, "unknown model 'weibull'"},
             {{"--theta", "1,2"}, "--model is required"},
             {gm + QStringList{"--hazard", "forensic"}, "--hazard and --model exclude each other"},
             // Every age at 15, or piled up at 110: no transition to see.
             {{"--model", "gompertz", "--theta", "100,0.07"},
              "--theta 100,0.07 gives a degenerate sample: 98 % of the ages at death lie between "
              "15.0 and 15.0 years"},
             {{"--model", "gompertz", "--theta", "1e-300,5"}, "gives a degenerate sample"}}) {
        const CliRun r = runCli(base + b.Args);
        EXPECT_EQ(r.status, 2) << b.Args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(b.Message)) << r.err.toStdString();
    }
}

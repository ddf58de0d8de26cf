// vetra-cli fit, simulate and validate end to end on files in a temporary folder.

#include "CliTestSupport.h"

#include "ParameterModel.h"
#include "PdfProbe.h"
#include "Sha256.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace vetra
{

namespace
{

// The macro must expand to a string literal, which the compiler joins with the rest of the path.
// The tests use this one file in three roles: as the model that samples are drawn from, as the
// template of a fit, and as a parameter file to validate.
const QString SmallModel = QStringLiteral(VETRA_TEST_DATA_DIR "/calib/small-model.dat");

// Gives the tests their input: no reference sample is stored for them, each is drawn afresh from
// the small model with a fixed seed, so that a run can be repeated exactly.
class CalibrationCli : public CliFixture
{
protected:
    QString simulate(const QString& name, int n, int seed, const QStringList& extra = {})
    {
        // Returns the path of the file written, so that a call can stand directly inside readText.
        // The extra options go at the end of the command line.
        const QString out = path(name);
        const CliRun r =
            runCli(QStringList{"simulate", "--params", SmallModel, "--n", QString::number(n),
                               "--seed", QString::number(seed), "--out", out} +
                   extra);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns one. After a failed run the test therefore goes on, with a
        // path that may have no file behind it.
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return out;
    }
};

} // namespace

// Compares whole outputs as text. The third run differs from the first in nothing but the seed, 18
// instead of 17, so it shows that the seed really reaches the draw and that the first two are not
// equal for some trivial reason.
TEST_F(CalibrationCli, SimulateIsTheSameForTheSameSeed)
{
    const QString a = readText(simulate("a.csv", 200, 17));
    EXPECT_EQ(readText(simulate("b.csv", 200, 17)), a);
    EXPECT_NE(readText(simulate("c.csv", 200, 18)), a);
    // Without --out the same table goes to standard output, and must match the file character for
    // character.
    const CliRun toStdout =
        runCli({"simulate", "--params", SmallModel, "--n", "200", "--seed", "17"});
    EXPECT_EQ(toStdout.status, 0);
    EXPECT_EQ(toStdout.out, a);
    // The pattern with its commas ties the two values to neighbouring columns inside a row.
    // Finding it 50 times in a sample of 50 means that the options hold for every individual and
    // not just for some.
    const QString males = readText(
        simulate("m.csv", 50, 1, {"--sex", "Male", "--race", "Black", "--hazard", "forensic"}));
    EXPECT_EQ(males.count(",Male,Black,"), 50);
}

// Follows one fitted file through the whole chain: simulate a reference, fit, read the result with
// the library's own reader, validate it alone, then validate it against the model that generated
// the data. Each stage needs the file of the one before, which is why the exit statuses are
// asserted and not just expected.
TEST_F(CalibrationCli, FitWritesAFileTheAnalysisReads)
{
    const QString sample = simulate("ref.csv", 1500, 4);
    const QString out = path("fitted.dat");
    const CliRun r = runCli({"fit", "--reference", sample, "--template", SmallModel, "--out", out,
                             "--note", "made by a test"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Fitted 1500 individuals (1500 rows) into "))
        << r.out.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    // Reading the file through the library and not as text shows that it is well formed. The note
    // given on the command line has to be the last one, and the version note has to name the
    // reference file and its size.
    const ParameterModel m = ReadParameterModel(out.toStdString());
    EXPECT_EQ(m.ParameterColumns, 4);
    EXPECT_GE(m.Resvar, 1.0);
    EXPECT_EQ(m.Notes.back(), "made by a test");
    EXPECT_NE(m.VersionNote.find("ref.csv (1500 individuals)"), std::string::npos);

    // The fitted file validates on a fresh sample, with both plots.
    const QString check = simulate("check.csv", 150, 5);
    const CliRun v =
        runCli({"validate", "--params", out, "--sample", check, "--plot", path("plot.svg")});
    ASSERT_EQ(v.status, 0) << v.err.toStdString();
    // The lines are addressed by position below: the first is the heading and the fourth the row
    // for all individuals. A line added to the printout above that row shifts these indices.
    const QStringList lines = v.out.split('\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[0].contains("150 individuals analysed, hazard archeological"));
    EXPECT_TRUE(lines[3].startsWith("all       150 ")) << lines[3].toStdString();
    const QString svg = readText(path("plot.svg"));
    EXPECT_TRUE(svg.contains("<svg"));
    // Labels are looked up as plain text in the SVG. The last one includes the angle brackets
    // around it, so that 110 has to be the whole content of an element and cannot match as part of
    // a longer number.
    for (const char* label : {"Combined estimate and 95 % limits, n = 150", "true age (years)",
                              "estimated age (years)", "95 % limits", ">110<"})
        EXPECT_TRUE(svg.contains(label)) << label;
    // The ending of the --plot file picks the format, here PNG instead of SVG. The hazard is
    // written with a capital here and in lower case in the simulate test, and both have to be
    // accepted.
    ASSERT_EQ(runCli({"validate", "--params", out, "--sample", check, "--hazard", "Forensic",
                      "--plot", path("plot.png")})
                  .status,
              0);
    const QImage png(path("plot.png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(800, 800));
    // The identity line, drawn last, rises from left to right.
    const auto reddestRow = [&](int x) {
        int row = -1, reddest = 0;
        for (int y = 0; y < png.height(); ++y) {
            const QColor c = png.pixelColor(x, y);
            if (c.red() - c.green() > reddest) {
                reddest = c.red() - c.green();
                row = y;
            }
        }
        return reddest > 120 ? row : -1;
    };
    const int left = reddestRow(300), right = reddestRow(500);
    ASSERT_GT(left, 0);
    ASSERT_GT(right, 0);
    // Rows are counted from the top, so a line that rises to the right has the smaller row at x =
    // 500. A line through row 500 on the left and row 300 on the right gives 200 and passes; a
    // flat or falling one gives 0 or less.
    EXPECT_GT(left - right, 150);
    // The title above the plot and the Y axis title beside it are drawn in the PNG too.
    const auto ink = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(png.pixel(x, y)) < 100;
        return n;
    };
    // Only the outermost 22 pixels at the top and at the left are counted, so that ink in the rest
    // of the picture cannot stand in for a missing title.
    EXPECT_GT(ink(QRect(0, 0, 800, 22)), 100);
    EXPECT_GT(ink(QRect(0, 100, 22, 600)), 50);

    // The generating file against the fitted one, side by side and paired.
    const CliRun both = runCli({"validate", "--params", SmallModel, "--params", out, "--sample",
                                check, "--json", path("both.json"), "--report", path("both.pdf")});
    ASSERT_EQ(both.status, 0) << both.err.toStdString();
    EXPECT_TRUE(both.out.startsWith("A: validation of " + SmallModel + " on " + check +
                                    ": 150 individuals analysed"))
        << both.out.toStdString();
    EXPECT_TRUE(both.out.contains("\nB: validation of " + out + " on " + check +
                                  ": 150 individuals analysed"));
    EXPECT_TRUE(both.out.contains(
        "\nPaired differences, A - B, over the 150 individuals both files estimate:\n"
        "combined   inaccuracy A "));
    EXPECT_TRUE(both.out.contains(", McNemar exact p "));
    EXPECT_TRUE(both.out.contains("\ncorrected  inaccuracy A "));

    // The same, with both files' figures and rows and the paired tests, as
    // JSON and as a report read back.
    const auto sha = [](const QString& file) {
        // The text goes through QString and back to UTF-8 before it is hashed, so this equals the
        // hash of the file's bytes only for files that are valid UTF-8 text.
        return QString::fromStdString(Sha256Hex(readText(file).toStdString()));
    };
    QFile jsonFile(path("both.json"));
    ASSERT_TRUE(jsonFile.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(jsonFile.readAll()).object();
    EXPECT_EQ(json["sample"]["sha256"].toString(), sha(check));
    const QJsonArray files = json["files"].toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0]["label"].toString(), "A");
    EXPECT_EQ(files[0]["sha256"].toString(), sha(SmallModel));
    EXPECT_EQ(files[1]["sha256"].toString(), sha(out));
    // The same figures appear in two places, once per file and once in the paired block. The loop
    // below checks that they agree, with f = 0 standing for the "_a" keys and f = 1 for the "_b"
    // keys.
    const QJsonObject paired = json["paired"]["combined"].toObject();
    EXPECT_EQ(paired["n"].toInt(), 150);
    for (int f = 0; f < 2; ++f) {
        const QJsonObject all = files[f]["figures"][0].toObject();
        EXPECT_EQ(all["group"].toString(), "all");
        EXPECT_EQ(all["combined"]["n"].toInt(), 150);
        EXPECT_DOUBLE_EQ(all["combined"]["inaccuracy"].toDouble(),
                         paired[f == 0 ? "inaccuracy_a" : "inaccuracy_b"].toDouble());
        EXPECT_DOUBLE_EQ(all["combined"]["coverage"].toDouble(),
                         paired[f == 0 ? "coverage_a" : "coverage_b"].toDouble());
    }
    // The difference is recomputed from the two figures as written, so the tolerance leaves room
    // for their rounding in the file.
    EXPECT_NEAR(paired["inaccuracy_difference"].toDouble(),
                paired["inaccuracy_a"].toDouble() - paired["inaccuracy_b"].toDouble(), 1e-5);
    const QJsonArray rows = json["individuals"].toArray();
    ASSERT_EQ(rows.size(), 150);
    // Recounts the discordant pairs, the ones McNemar's test rests on. An individual inside A's
    // limits but outside B's adds to onlyA, the reverse to onlyB, and one that is inside both or
    // outside both adds to neither.
    int onlyA = 0, onlyB = 0;
    for (const QJsonValue& v : rows) {
        const bool a = v["A"]["combined"]["inside"].toBool();
        const bool b = v["B"]["combined"]["inside"].toBool();
        onlyA += a && !b;
        onlyB += b && !a;
    }
    EXPECT_EQ(onlyA, paired["inside_only_a"].toInt());
    EXPECT_EQ(onlyB, paired["inside_only_b"].toInt());

    const QString pdf = path("both.pdf");
    const int pages = PdfProbe::pageCount(pdf);
    // The page count is used again below, in the expected "page 1 of N" and as the end of the page
    // loop, so a report that is too short stops the test here.
    ASSERT_GE(pages, 3);
    const QString text = PdfProbe::text(pdf);
    for (const QString& expected :
         {QStringLiteral("Comparison of two parameter files"), sha(check), sha(SmallModel),
          sha(out), QStringLiteral("A: small-model.dat B: fitted.dat on check.csv"),
          QStringLiteral("Paired differences, A \u2212 B"), QStringLiteral("By age class"),
          QStringLiteral("Estimate against known age, B: fitted.dat"),
          QStringLiteral("Coverage by age class"), QStringLiteral("Error by age class"),
          QStringLiteral("page 1 of %1").arg(pages)})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
    // Each group's row of A above B's in the same table.
    const QJsonObject allA = files[0]["figures"][0]["combined"].toObject();
    const QJsonObject allB = files[1]["figures"][0]["combined"].toObject();
    // Builds the table row as the PDF's text gives it, with the figures taken from the JSON and
    // rounded to two decimals. This ties the report to the JSON without fixing any figure in the
    // test. The group name stands in A's row alone, so B's row is looked for without it.
    const QString rowsAB = QStringLiteral("All A 150 0.0 %1 %2")
                               .arg(allA["bias"].toDouble(), 0, 'f', 2)
                               .arg(allA["inaccuracy"].toDouble(), 0, 'f', 2);
    EXPECT_TRUE(text.contains(rowsAB)) << rowsAB.toStdString() << "\n" << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("B 150 0.0 %1").arg(allB["bias"].toDouble(), 0, 'f', 2)));
    // Both files in the plots by age class: A's combined blue, B's green.
    for (int page = 1; page <= pages; ++page) {
        // Pages without the plot are passed over. That the heading exists at all has been checked
        // in the list above, so the loop cannot skip every page unnoticed.
        if (!PdfProbe::text(pdf, page).contains("Coverage by age class"))
            continue;
        const QImage image = PdfProbe::page(pdf, page, 60);
        EXPECT_GT(PdfProbe::countColour(image, image.rect(), qRgb(0x1f, 0x4e, 0x99), 30), 20);
        EXPECT_GT(PdfProbe::countColour(image, image.rect(), qRgb(0x2e, 0x8b, 0x57), 30), 20);
    }
}

// validate --folds: every row estimated once per repeat, by the file of the
// fold that held it out; the figures printed and written whole as JSON.
TEST_F(CalibrationCli, CrossValidationPrintsAndWritesEveryFigure)
{
    // The sizes below follow from these numbers: 4 folds in 2 repeats make 8 fits, and 160 rows
    // estimated once in each repeat make 320 entries.
    const QString sample = simulate("cv.csv", 160, 12);
    const CliRun r = runCli({"validate", "--sample", sample, "--template", SmallModel, "--folds",
                             "4", "--repeats", "2", "--seed", "5", "--json", path("cv.json"),
                             "--plot", path("cv.svg")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n');
    EXPECT_TRUE(lines[0].startsWith("Cross-validation of the fit from " + SmallModel + " on " +
                                    sample + ": 4 folds, 2 repeats, seed 5, hazard archeological"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("160 rows, each estimated once per repeat by a file fitted "
                                    "without it; 8 fits"))
        << lines[1].toStdString();
    // Two results stand side by side in the table, cross-validated to the left of the bar and
    // in-sample to the right. This is why 160 appears twice in the row for all individuals, once
    // as the count of each side.
    EXPECT_EQ(lines[3], "Combined estimate: cross-validated | in-sample");
    EXPECT_TRUE(lines[5].startsWith("all                  160   0.0 %   160 "))
        << lines[5].toStdString();
    EXPECT_TRUE(r.out.contains("\nCorrected estimate: cross-validated | in-sample\n"));
    EXPECT_TRUE(r.out.contains("\nspread over 2 repeats (SD), all: bias "));
    EXPECT_TRUE(readText(path("cv.svg")).contains("n = 160"));

    QFile file(path("cv.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The parse error is kept, since fromJson returns an empty document for malformed text and the
    // checks below would then fail without saying why.
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(bytes, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QByteArray sampleBytes = readText(sample).toUtf8();
    EXPECT_EQ(json["sample"]["sha256"].toString().toStdString(),
              Sha256Hex(sampleBytes.toStdString()));
    EXPECT_EQ(json["procedure"]["folds"].toInt(), 4);
    EXPECT_EQ(json["procedure"]["seed"].toInt(), 5);
    EXPECT_EQ(json["procedure"]["template_sha256"].toString().size(), 64);
    const QJsonObject all = json["figures"][0].toObject();
    EXPECT_EQ(all["group"].toString(), "all");
    const QJsonObject cross = all["combined"]["cross_validated"].toObject();
    EXPECT_EQ(cross["n"].toInt(), 160);
    // The coverage must not lie below the lower end of its own interval.
    EXPECT_LE(cross["coverage_low"].toDouble(), cross["coverage"].toDouble());
    EXPECT_GE(all["combined"]["spread"]["inaccuracy"].toDouble(), 0.0);
    EXPECT_EQ(all["corrected"]["in_sample"]["n"].toInt(), 160);
    EXPECT_EQ(json["folds"].toArray().size(), 8);
    EXPECT_FALSE(json["folds"][0]["complex_resvar"].toObject().isEmpty());
    // Each Resvar of the fit on every row with its decision.
    const QJsonArray decisions = json["resvar"]["decisions"].toArray();
    // One decision for each complex and one more, the last, for the combined estimate. The number
    // of complexes is read from the first fold and not written into the test.
    ASSERT_EQ(decisions.size(), json["folds"][0]["complex_resvar"].toObject().size() + 1);
    EXPECT_EQ(decisions.last()["complex"].toString(), "combined");
    // Inflated means strictly above the 95 % point: a mean equal to the point must be reported as
    // not inflated.
    for (const QJsonValue& d : decisions)
        EXPECT_EQ(d["inflated"].toBool(), d["mean_chi2_df"].toDouble() > d["point_95"].toDouble());
    // Each row once per repeat, in a fold of that repeat, with its limits.
    const QJsonArray rows = json["individuals"].toArray();
    ASSERT_EQ(rows.size(), 320);
    // Keyed by repeat and line. With 320 entries and 320 different keys no row comes twice in a
    // repeat, which a count of the entries alone would not show.
    std::set<std::pair<int, int>> seen;
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        seen.insert({row["repeat"].toInt(), row["line"].toInt()});
        EXPECT_GE(row["fold"].toInt(), 1);
        EXPECT_LE(row["fold"].toInt(), 4);
        const QJsonObject c = row["combined"].toObject();
        // Both limits belong to the interval: with limits of 30 and 50 an age of exactly 50 is
        // inside.
        EXPECT_EQ(c["inside"].toBool(), c["low"].toDouble() <= row["age"].toDouble() &&
                                            row["age"].toDouble() <= c["high"].toDouble());
    }
    EXPECT_EQ(seen.size(), 320u);
    EXPECT_EQ(json["in_sample_individuals"].toArray().size(), 160);

    // The same seed, the same split and figures; leave-one-out with n.
    const CliRun again = runCli({"validate", "--sample", sample, "--template", SmallModel,
                                 "--folds", "4", "--repeats", "2", "--seed", "5"});
    EXPECT_EQ(again.out, r.out);
    const QString small = simulate("loo.csv", 40, 3);
    // The letter n as the number of folds means one fold per row. Neither --repeats nor --seed is
    // given, so the heading checked below also fixes their defaults, 1 and 1.
    const CliRun loo = runCli({"validate", "--sample", small, "--template", SmallModel, "--folds",
                               "n", "--min-individuals", "5", "--json", path("loo.json")});
    ASSERT_EQ(loo.status, 0) << loo.err.toStdString();
    EXPECT_TRUE(loo.out.contains(": leave-one-out, 1 repeat, seed 1,")) << loo.out.toStdString();
    QFile looFile(path("loo.json"));
    ASSERT_TRUE(looFile.open(QIODevice::ReadOnly));
    const QJsonArray looRows = QJsonDocument::fromJson(looFile.readAll())["individuals"].toArray();
    // Leave-one-out on 40 rows has to show 40 different fold numbers. A set is used because
    // repeated numbers then reduce its size.
    std::set<int> folds;
    for (const QJsonValue& v : looRows)
        folds.insert(v["fold"].toInt());
    EXPECT_EQ(folds.size(), 40u);
}

// The validation report read back as a reader sees it: provenance and tables
// as text, the plots as pixels.
TEST_F(CalibrationCli, ValidationReportNamesItsSourcesAndDrawsItsPlots)
{
    const QString sample = simulate("lab.csv", 240, 31);
    const QString pdf = path("validation.pdf");
    const CliRun r = runCli({"validate", "--sample", sample, "--template", SmallModel, "--folds",
                             "5", "--seed", "3", "--report", pdf});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const int pages = PdfProbe::pageCount(pdf);
    ASSERT_GE(pages, 3);
    const QString text = PdfProbe::text(pdf);
    // Hashed here independently of the program, so that the report has to name the very files
    // given on the command line and not just their names.
    const auto sha = [](const QString& file) {
        return QString::fromStdString(Sha256Hex(readText(file).toStdString()));
    };
    for (const QString& expected :
         {QStringLiteral("Validation by cross-validation"), QStringLiteral("lab.csv"), sha(sample),
          sha(SmallModel), QStringLiteral("Rows 240"),
          QStringLiteral("Cross-validation 5 folds, stratified by sex and 10-year class of known "
                         "age"),
          QStringLiteral("Seed 3"), QStringLiteral("Hazard model archeological"),
          QStringLiteral("Program Vetra "), QStringLiteral("Combined estimate"),
          QStringLiteral("Corrected estimate"), QStringLiteral("By sex"),
          QStringLiteral("By population"), QStringLiteral("By age class"),
          QStringLiteral("Estimate against known age"), QStringLiteral("Coverage by age class"),
          QStringLiteral("Error by age class"), QStringLiteral("Resvar"),
          QStringLiteral("page 1 of %1").arg(pages)})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
    // The table's "All" row holds the figures printed on the console.
    const QString console = r.out.split('\n')[5];
    // After simplified() the row splits into: all, 240, 0.0, the percent sign, the in-fold count
    // 240, then bias, inaccuracy and RMSE at 5 to 7. The size is asserted first because indexing
    // past the end of the list is not allowed.
    const QStringList printed = console.simplified().split(' ');
    ASSERT_GE(printed.size(), 9) << console.toStdString();
    const QString allRow = QStringLiteral("All 240 0.0 %1 %2 %3")
                               .arg(printed[5], printed[6], printed[7]); // bias, inacc., RMSE
    EXPECT_TRUE(text.contains(allRow)) << allRow.toStdString() << "\n" << text.toStdString();

    // The plots, on the pages under their headings: the identity line (red)
    // and the estimates (blue) against known age; the 95 % line (red) and the
    // Wilson bands (light blue) of the coverage.
    const auto pageWith = [&](const QString& heading) {
        for (int page = 1; page <= pages; ++page)
            if (PdfProbe::text(pdf, page).contains(heading))
                return PdfProbe::page(pdf, page, 60);
        return QImage();
    };
    const QImage estimates = pageWith("Estimate against known age");
    ASSERT_FALSE(estimates.isNull());
    // The last number of countColour is the tolerance around the colour, and the pixels found have
    // to exceed a minimum. Counts and not positions are checked, so the layout may move as long as
    // the lines and marks are drawn.
    EXPECT_GT(PdfProbe::countColour(estimates, estimates.rect(), qRgb(0xc0, 0, 0), 50), 150);
    EXPECT_GT(PdfProbe::countColour(estimates, estimates.rect(), qRgb(0x1f, 0x4e, 0x99), 40), 120);
    const QImage coverage = pageWith("Coverage by age class");
    ASSERT_FALSE(coverage.isNull());
    EXPECT_GT(PdfProbe::countColour(coverage, coverage.rect(), qRgb(0xc0, 0, 0), 50), 100);
    EXPECT_GT(PdfProbe::countColour(coverage, coverage.rect(), qRgb(0xa8, 0xc4, 0xe0), 12), 100);
}

TEST_F(CalibrationCli, BadReferenceFilesAreRefusedNamingLineAndColumn)
{
    struct Case {
        const char* name;
        const char* csv;
        const char* message;
    } cases[] = {
        {"no AGE", "SEX\nMale\n", "line 1, column AGE: the header has no AGE column"},
        {"negative age", "AGE,SEX\n30,Male\n-4,Male\n", "line 3, column AGE: age -4 is negative"},
        {"age not a number", "AGE\nold\n",
         "line 2, column AGE: age 'old' is not a number of years"},
        {"unknown column", "AGE,DATA_PUB_SHAPE_LOW\n30,1\n",
         "line 1, column DATA_PUB_SHAPE_LOW: unknown column"},
        {"nothing scored", "AGE,DATA_CRA_PTERICA_LOW\n30,\n40,0\n",
         "no row has a scored trait, so there is nothing to fit"},
        {"score out of range", "AGE,DATA_CRA_PTERICA_LOW\n30,6\n",
         "line 2, column DATA_CRA_PTERICA_LOW: score 6 is outside the scores 1..5 of "
         "DATA_CRA_PTERICA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(path("bad.csv"), c.csv);
        // The template and the options are valid in every case, so the refusal can come from the
        // CSV alone. Each case overwrites the same bad.csv.
        const CliRun r = runCli({"fit", "--reference", path("bad.csv"), "--template", SmallModel,
                                 "--out", path("never.dat")});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.startsWith("vetra-cli fit: " + path("bad.csv")) &&
                    r.err.contains(c.message))
            << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1);
        // A refused fit must leave no output file. The path is shared by all the cases, so a file
        // left behind by one also fails those after it.
        EXPECT_FALSE(QFile::exists(path("never.dat")));
    }
}

TEST_F(CalibrationCli, UsageErrorsAreOneLineWithStatusTwo)
{
    const QString sample = simulate("s.csv", 10, 1);
    // Status 2 stands for a command line that cannot be carried out, in contrast to the 1 of the
    // test above for bad contents of a file. Several cases sit just past a limit or mix two modes:
    // 11 folds for the 10 rows of the sample, a single fold, --folds or --repeats together with
    // --params, --json with a single parameter file, or three parameter files where two are the
    // most that can be compared.
    const QStringList cases[] = {
        {"fit", "--reference", sample},
        {"fit", "--reference", path("missing.csv"), "--out", path("x.dat")},
        {"simulate", "--params", SmallModel, "--n", "ten", "--seed", "1"},
        {"simulate", "--params", SmallModel, "--n", "10"},
        {"simulate", "--params", SmallModel, "--n", "10", "--seed", "1", "--hazard", "modern"},
        // More than the machine's memory: refused with the figure, before any work.
        {"simulate", "--params", SmallModel, "--n", "2000000000", "--seed", "1"},
        {"validate", "--params", SmallModel, "--sample", sample, "--plot", path("p.pdf")},
        {"validate", "--params", SmallModel, "--sample", sample, "--colour", "red"},
        {"validate", "--sample", sample, "--template", SmallModel, "--folds", "1"},
        {"validate", "--sample", sample, "--template", SmallModel, "--folds", "ten"},
        {"validate", "--sample", sample, "--template", SmallModel, "--folds", "11"},
        {"validate", "--sample", sample, "--template", SmallModel, "--folds", "2", "--repeats",
         "0"},
        {"validate", "--sample", sample, "--params", SmallModel, "--folds", "2"},
        {"validate", "--sample", sample, "--params", SmallModel, "--repeats", "2"},
        {"validate", "--sample", sample, "--params", SmallModel, "--json", path("j.json")},
        {"validate", "--sample", sample, "--params", SmallModel, "--params", SmallModel, "--params",
         SmallModel},
        {"validate", "--sample", sample, "--params", SmallModel, "--params", SmallModel, "--plot",
         path("p.png")},
        {"validate", "--sample", sample, "--template", SmallModel, "--folds", "2", "--report",
         path("r.png")},
        {"validate", "--sample", sample, "--params", SmallModel, "--params", SmallModel, "--report",
         path("r.png")},
        {"simulate", "--params", SmallModel, "--n", "10", "--seed", "1", "--misscored", "1.5"},
        {"simulate", "--params", SmallModel, "--n", "10", "--seed", "1", "--complex-spread", "-2"},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun r = runCli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("vetra-cli " + args[0] + ": ")) << r.err.toStdString();
    }
    // Help that was asked for is no error: it goes to standard output with status 0.
    for (const char* command : {"fit", "simulate", "validate"}) {
        const CliRun r = runCli({command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.startsWith(QString("Usage: vetra-cli ") + command)) << command;
    }
}

// Templates and samples found by fuzzing, as they were found: fit once filed
// the observations of one trait under another and wrote past its vectors;
// validate classed an age of billions of years. Each is now refused in one
// line naming file and line, and fit writes nothing.
TEST_F(CalibrationCli, FuzzFindingsAreRefusedNamingFileAndLine)
{
    const QString findings = QStringLiteral(VETRA_TEST_DATA_DIR "/fuzz-findings/");
    const QString parameters = QStringLiteral(VETRA_SOURCE_DIR "/data/Parameters.dat");
    // The expected text starts with the file at fault, which is the template in the fit cases and
    // the sample in the validate cases. The duplicate trait is tried with two samples, the second
    // with a minimum of one individual, and has to be refused with the same words.
    struct Case {
        const char* name;
        QStringList args;
        QString message;
    } cases[] = {
        {"trait twice, 40 rows",
         {"fit", "--template", findings + "fit-template-duplicate-trait.dat", "--reference",
          findings + "fit-sample-40rows.csv", "--out", path("never.dat")},
         findings + "fit-template-duplicate-trait.dat, line 22: trait DATA_PUB_RELIEF: the name "
                    "is that of the trait on line 8"},
        {"trait twice, one individual enough",
         {"fit", "--template", findings + "fit-template-duplicate-trait.dat", "--reference",
          findings + "fit-sample.csv", "--min-individuals", "1", "--out", path("never.dat")},
         findings + "fit-template-duplicate-trait.dat, line 22: trait DATA_PUB_RELIEF: the name "
                    "is that of the trait on line 8"},
        {"names alike in 31 characters",
         {"fit", "--template", findings + "fit-template-long-names.dat", "--reference",
          findings + "fit-sample-long-names.csv", "--out", path("never.dat")},
         findings + "fit-template-long-names.dat, line 22: trait "
                    "DATA_PUB_RELIEF_MORPHOLOGY_SCORE_B: the name is that of the trait on line 8"},
        {"age of billions of years",
         {"validate", "--params", parameters, "--sample", findings + "validate-huge-age.csv"},
         findings + "validate-huge-age.csv, line 2, column AGE: age 6666666648 is above 130 years"},
        {"age 1e300",
         {"validate", "--params", parameters, "--sample", findings + "validate-age-1e300.csv"},
         findings + "validate-age-1e300.csv, line 2, column AGE: age 1e300 is above 130 years"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = runCli(c.args);
        EXPECT_EQ(r.status, 1);
        // The comparison covers the start of the message up to its reason, so what follows in the
        // same line is left open.
        EXPECT_TRUE(r.err.startsWith("vetra-cli " + c.args[0] + ": " + c.message))
            << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1);
        // Nothing may be printed before the refusal, so no part of a result can be taken for a
        // complete one.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_FALSE(QFile::exists(path("never.dat")));
    }
}

} // namespace vetra

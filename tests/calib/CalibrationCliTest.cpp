// vetra-cli fit, simulate and validate end to end on files in a temporary folder.

#include "CliTestSupport.h"

#include "ParameterModel.h"

#include <QFile>
#include <QImage>

namespace vetra
{

namespace
{

const QString SmallModel = QStringLiteral(VETRA_TEST_DATA_DIR "/calib/small-model.dat");

class CalibrationCli : public CliFixture
{
protected:
    QString simulate(const QString& name, int n, int seed, const QStringList& extra = {})
    {
        const QString out = path(name);
        const CliRun r =
            runCli(QStringList{"simulate", "--params", SmallModel, "--n", QString::number(n),
                               "--seed", QString::number(seed), "--out", out} +
                   extra);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return out;
    }
};

} // namespace

TEST_F(CalibrationCli, SimulateIsTheSameForTheSameSeed)
{
    const QString a = readText(simulate("a.csv", 200, 17));
    EXPECT_EQ(readText(simulate("b.csv", 200, 17)), a);
    EXPECT_NE(readText(simulate("c.csv", 200, 18)), a);
    const CliRun toStdout =
        runCli({"simulate", "--params", SmallModel, "--n", "200", "--seed", "17"});
    EXPECT_EQ(toStdout.status, 0);
    EXPECT_EQ(toStdout.out, a);
    const QString males = readText(
        simulate("m.csv", 50, 1, {"--sex", "Male", "--race", "Black", "--hazard", "forensic"}));
    EXPECT_EQ(males.count(",Male,Black,"), 50);
}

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
    const QStringList lines = v.out.split('\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[0].contains("150 individuals analysed, hazard archeological"));
    EXPECT_TRUE(lines[3].startsWith("all       150 ")) << lines[3].toStdString();
    const QString svg = readText(path("plot.svg"));
    EXPECT_TRUE(svg.contains("<svg"));
    for (const char* label : {"Combined estimate and 95 % limits, n = 150", "true age (years)",
                              "estimated age (years)", "95 % limits", ">110<"})
        EXPECT_TRUE(svg.contains(label)) << label;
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
    EXPECT_GT(left - right, 150);
    // The title above the plot and the Y axis title beside it are drawn in the PNG too.
    const auto ink = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(png.pixel(x, y)) < 100;
        return n;
    };
    EXPECT_GT(ink(QRect(0, 0, 800, 22)), 100);
    EXPECT_GT(ink(QRect(0, 100, 22, 600)), 50);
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
        const CliRun r = runCli({"fit", "--reference", path("bad.csv"), "--template", SmallModel,
                                 "--out", path("never.dat")});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.startsWith("vetra-cli fit: " + path("bad.csv")) &&
                    r.err.contains(c.message))
            << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1);
        EXPECT_FALSE(QFile::exists(path("never.dat")));
    }
}

TEST_F(CalibrationCli, UsageErrorsAreOneLineWithStatusTwo)
{
    const QString sample = simulate("s.csv", 10, 1);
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
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun r = runCli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("vetra-cli " + args[0] + ": ")) << r.err.toStdString();
    }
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
        EXPECT_TRUE(r.err.startsWith("vetra-cli " + c.args[0] + ": " + c.message))
            << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_FALSE(QFile::exists(path("never.dat")));
    }
}

} // namespace vetra

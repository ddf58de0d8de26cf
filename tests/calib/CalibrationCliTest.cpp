// vetra-cli fit, simulate and validate end to end on files in a temporary folder.

#include "CliTestSupport.h"

#include "ParameterModel.h"

#include <QFile>
#include <QImage>

namespace vetra {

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
    EXPECT_TRUE(readText(path("plot.svg")).contains("<svg"));
    ASSERT_EQ(runCli({"validate", "--params", out, "--sample", check, "--hazard", "Forensic",
                      "--plot", path("plot.png")})
                  .status,
              0);
    const QImage png(path("plot.png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(800, 800));
    // The identity line, drawn last, runs from (60, 750) at 15 years to (780, 40) at 110.
    int reddest = 0;
    for (int y = 390; y <= 400; ++y) {
        const QColor c = png.pixelColor(420, y);
        reddest = std::max(reddest, c.red() - c.green());
    }
    EXPECT_GT(reddest, 120);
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

} // namespace vetra

#include "CliTestSupport.h"
#include "SkeletonColumns.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <random>

#include <gmock/gmock.h>

namespace vetra
{

using ::testing::HasSubstr;

namespace
{

const QString ExampleHeader =
    "SKELETON_NAME,SEX,RACE,HAZARDFUNC,DATA_CRA_PTERICA_LOW,DATA_CRA_SANGITAL_LOW\n";

QString exampleParams()
{
    return examplesDir() + "/Parameters.dat";
}

// Expected results keyed by name, from an independent implementation.
std::map<QString, std::map<QString, QString>> expectedResults()
{
    std::map<QString, std::map<QString, QString>> byName;
    for (const auto& row : parseTable(readText(examplesDir() + "/expected-results.csv")))
        byName[row.at("SKELETON_NAME")] = row;
    return byName;
}

// Compares the 29 result columns numerically ("15.0" equals "15"); "" is null.
void expectResults(const std::map<QString, QString>& got,
                   const std::map<QString, QString>& expected)
{
    for (const QString& column : SkeletonColumns::resultColumns()) {
        SCOPED_TRACE(got.at("SKELETON_NAME").toStdString() + " " + column.toStdString());
        const QString e = expected.at(column), g = got.at(column);
        if (e.isEmpty() || g.isEmpty()) {
            EXPECT_EQ(g.toStdString(), e.toStdString());
        } else {
            EXPECT_EQ(g.toDouble(), e.toDouble()) << g.toStdString() << " vs " << e.toStdString();
        }
    }
}

// count random records (seed): every sex, race and hazard and now and then none
// or a wrong one, scored at random densities, now and then beyond a trait's stages.
QString randomRecordsCsv(int count, unsigned seed)
{
    QStringList header = {"SKELETON_NAME", "SEX", "RACE", "HAZARDFUNC"};
    std::vector<int> limits; // the highest stage of each low/upper pair of columns
    for (const SkeletonTrait& trait : SkeletonColumns::traits()) {
        const QStringList columns = SkeletonColumns::scoreColumns(trait);
        header += columns;
        limits.insert(limits.end(), size_t(columns.size() / 2), trait.limit);
    }
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    QString csv = header.join(',') + '\n';
    for (int i = 0; i < count; ++i) {
        QStringList row = {QStringLiteral("R%1").arg(i)};
        row << (pick(30) == 0 ? "" : pick(2) ? "Female" : "Male");
        row << (pick(40) == 0 ? "" : pick(2) ? "White" : "Black");
        row << (pick(40) == 0 ? "Martian" : pick(2) ? "Forensic" : "Archeological");
        const int density = pick(10);
        for (int c = 4; c < header.size(); c += 2) {
            if (pick(10) >= density) {
                row << ""
                    << "";
                continue;
            }
            // Now and then a score beyond the trait's stages.
            const int limit = limits[size_t(c - 4) / 2] + (pick(60) == 0 ? 2 : 0);
            const int low = 1 + pick(limit);
            row << QString::number(low)
                << QString::number(pick(2) ? 0 : std::min(low + pick(2), limit));
        }
        csv += row.join(',') + '\n';
    }
    return csv;
}

bool hasResults(const std::map<QString, QString>& row)
{
    return !row.at("RES_ALL_MAX_LIKELIHOOD").isEmpty();
}

} // namespace

using AnalyseTest = CliFixture;

TEST_F(AnalyseTest, WorkedExamplesEndToEnd)
{
    const QString db = path("examples.db");
    ASSERT_EQ(runCli({"import", "--db", db, examplesDir() + "/records.csv"}).status, 0);
    const CliRun r = runCli({"analyse", "--db", db, "--params", exampleParams(), "--report-dir",
                             path("reports"), "--report", path("TATree.txt")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.toStdString(), "8 Example 8 (nothing scored): No data to analyze.\n");
    const CsvTable got = exportTable(db);
    const auto expected = expectedResults();
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& row : got)
        expectResults(row, expected.at(row.at("SKELETON_NAME")));
    QStringList reports = QDir(path("reports")).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(reports,
              (QStringList{"1.txt", "2.txt", "3.txt", "4.txt", "5.txt", "6.txt", "7.txt"}));
    EXPECT_THAT(readText(path("reports/1.txt")).toStdString(), HasSubstr("Example 1 (all)"));
    // The single report holds the last record that had something to analyse.
    EXPECT_EQ(readText(path("TATree.txt")), readText(path("reports/7.txt")));
}

// Results never stay beside scores they were not computed from: a record whose
// scores were all cleared since its last analysis has its results cleared.
TEST_F(AnalyseTest, ARecordWhoseScoresWereClearedHasItsResultsCleared)
{
    const QString db = path("cleared.db");
    ASSERT_EQ(runCli({"import", "--db", db, examplesDir() + "/records.csv"}).status, 0);
    ASSERT_EQ(runCli({"analyse", "--db", db, "--params", exampleParams()}).status, 0);
    ASSERT_TRUE(hasResults(exportTable(db).front()));
    {
        QSqlDatabase edit = QSqlDatabase::addDatabase("QSQLITE", "edit");
        edit.setDatabaseName(db);
        ASSERT_TRUE(edit.open());
        QStringList blanks;
        for (const SkeletonTrait& t : SkeletonColumns::traits())
            for (const QString& column : SkeletonColumns::scoreColumns(t))
                blanks << column + " = NULL";
        QSqlQuery q(edit);
        ASSERT_TRUE(q.exec("UPDATE TAData SET " + blanks.join(", ") + " WHERE SKELETON_ID = 1"));
        q.finish();
        edit.close();
    }
    QSqlDatabase::removeDatabase("edit");
    for (const QStringList& more : {QStringList{}, QStringList{"--report-dir", path("r")}}) {
        const CliRun r =
            runCli(QStringList{"analyse", "--db", db, "--params", exampleParams()} + more);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_THAT(r.err.toStdString(), HasSubstr("1 Example 1 (all): No data to analyze."));
        const auto rows = exportTable(db);
        for (const auto& [column, value] : rows.front()) {
            if (column.startsWith("RES_")) {
                EXPECT_EQ(value, "") << column.toStdString();
            }
        }
        EXPECT_TRUE(hasResults(rows.at(1)));
    }
}

TEST_F(AnalyseTest, FailingRecordsAreReportedAndTheRunGoesOn)
{
    const QString db = importText(ExampleHeader + "Good,Male,White,Forensic,3,4\n"
                                                  "No sex,,White,Forensic,3,4\n"
                                                  "Martian,Male,White,Martian,3,4\n"
                                                  "No race,Male,,Forensic,3,4\n"
                                                  "Also good,Female,Black,Archeological,2,2\n"
                                                  "Blank hazard,Male,White,\"  \",3,4\n");
    const CliRun r = runCli({"analyse", "--db", db, "--params", exampleParams()});
    EXPECT_EQ(r.status, 1);
    // A text of blanks is as missing as a null one.
    EXPECT_EQ(r.err.toStdString(),
              "2 No sex: SEX is empty\n"
              "3 Martian: illegal hazardfunction parameter: HF = Martian (TransitionsAnalyse, "
              "line 1032)\n"
              "4 No race: RACE is empty\n"
              "6 Blank hazard: HAZARDFUNC is empty\n");
    const CsvTable t = exportTable(db);
    EXPECT_EQ(t[5].at("HAZARDFUNC"), "  ");
    const std::vector<bool> analysed = {hasResults(t[0]), hasResults(t[1]), hasResults(t[2]),
                                        hasResults(t[3]), hasResults(t[4]), hasResults(t[5])};
    EXPECT_EQ(analysed, (std::vector<bool>{true, false, false, false, true, false}));
}

TEST_F(AnalyseTest, WrongParameterVersionStopsAtOnce)
{
    QString params = readText(exampleParams());
    params.replace(0, params.indexOf(' '), "0.12");
    writeText(path("Parameters.dat"), params);
    const QString db = importText(ExampleHeader + "A,Male,White,Forensic,3,4\n"
                                                  "B,Male,White,Forensic,3,4\n");
    const CliRun r = runCli({"analyse", "--db", db, "--params", path("Parameters.dat")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.toStdString(), "Wrong version of parametreset. \r\nObatain version: 0.11\n");
    for (const auto& row : exportTable(db))
        EXPECT_FALSE(hasResults(row));
}

TEST_F(AnalyseTest, FromStartsAtTheGivenRecordAndDefaultParamsSitBesideTheProgram)
{
    const QString db = importText(ExampleHeader + "A,Male,White,Forensic,3,4\n"
                                                  "B,Male,White,Forensic,3,4\n"
                                                  "C,Female,Black,Forensic,2,3\n");
    const CliRun r = runCli({"analyse", "--db", db, "--from", "2"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const CsvTable t = exportTable(db);
    EXPECT_EQ((std::vector<bool>{hasResults(t[0]), hasResults(t[1]), hasResults(t[2])}),
              (std::vector<bool>{false, true, true}));
}

// Records found by fuzzing whose scores are all valid once failed with a
// negative statistic; with the shipped and the example parameters they now
// store a statistic of at least 0 and limits around each estimate.
TEST_F(AnalyseTest, ValidRecordsNeverFailWithANegativeStatistic)
{
    const QString db = path("fuzz.db");
    ASSERT_EQ(runCli({"import", "--db", db,
                      examplesDir() + "/../fuzz-findings/consistency-negative-records.csv"})
                  .status,
              0);
    for (const QStringList& params : {QStringList{}, QStringList{"--params", exampleParams()}}) {
        SCOPED_TRACE(params.join(' ').toStdString());
        const CliRun r = runCli(QStringList{"analyse", "--db", db} + params);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err.toStdString(), "");
        const CsvTable t = exportTable(db);
        ASSERT_EQ(t.size(), 3u);
        for (const auto& row : t) {
            SCOPED_TRACE(row.at("SKELETON_NAME").toStdString());
            ASSERT_TRUE(hasResults(row));
            auto value = [&](const char* column) { return row.at(column).toDouble(); };
            EXPECT_GE(value("RES_ALL_CHI2"), 0.0);
            EXPECT_LE(value("RES_ALL_LOW95P_CONF"), value("RES_ALL_MAX_LIKELIHOOD"));
            EXPECT_GE(value("RES_ALL_UPPER95P_CONF"), value("RES_ALL_MAX_LIKELIHOOD"));
            EXPECT_LE(value("RES_ALLCOR_LOW95P_CONF"), value("RES_ALLCOR_MAX_LIKELIHOOD"));
            EXPECT_GE(value("RES_ALLCOR_UPPER95P_CONF"), value("RES_ALLCOR_MAX_LIKELIHOOD"));
            EXPECT_GE(value("RES_PUB_CHI2"), 0.0);
            EXPECT_LE(value("RES_PUB_LOW95P_CONF"), value("RES_PUB_MAX_LIKELIHOOD"));
            EXPECT_GE(value("RES_PUB_UPPER95P_CONF"), value("RES_PUB_MAX_LIKELIHOOD"));
        }
        EXPECT_EQ(t[0].at("RES_ALL_DEGFREE"), "1");
        EXPECT_EQ(t[0].at("RES_ALL_MAX_LIKELIHOOD"), t[2].at("RES_ALL_MAX_LIKELIHOOD"));
    }
}

// A batch killed at any moment leaves whole records: each one holds either no
// results or all of its results, and the file passes the integrity check.
TEST_F(AnalyseTest, KilledBatchLeavesNoHalfWrittenRecord)
{
    const QStringList lines =
        readText(examplesDir() + "/records.csv").split('\n', Qt::SkipEmptyParts);
    QString csv = lines[0] + '\n';
    for (int i = 0; i < 3000; ++i)
        csv += lines[1 + i % (lines.size() - 1)] + '\n';
    const QString db = importText(csv);

    QProcess p;
    p.start(QStringLiteral(VETRA_BIN_DIR "/vetra-cli"),
            {"analyse", "--db", db, "--params", exampleParams()});
    ASSERT_TRUE(p.waitForStarted());
    {
        QSqlDatabase watch = QSqlDatabase::addDatabase("QSQLITE", "watch");
        watch.setDatabaseName(db);
        ASSERT_TRUE(watch.open());
        QElapsedTimer timer;
        timer.start();
        int done = 0;
        while (done < 20 && timer.elapsed() < 60000 && p.state() == QProcess::Running) {
            QSqlQuery q("SELECT count(*) FROM TAData WHERE RES_ALL_DEGFREE IS NOT NULL", watch);
            done = q.next() ? q.value(0).toInt() : 0;
            QThread::msleep(2);
        }
        watch.close();
    }
    QSqlDatabase::removeDatabase("watch");
    p.kill();
    p.waitForFinished();

    {
        QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "check");
        check.setDatabaseName(db);
        ASSERT_TRUE(check.open());
        QSqlQuery q("PRAGMA integrity_check", check);
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString().toStdString(), "ok");
        q.finish();
        check.close();
    }
    QSqlDatabase::removeDatabase("check");

    const auto expected = expectedResults();
    int analysed = 0;
    for (const auto& row : exportTable(db)) {
        const auto& e = expected.at(row.at("SKELETON_NAME"));
        int filled = 0;
        for (const QString& column : SkeletonColumns::resultColumns())
            filled += !row.at(column).isEmpty();
        if (filled == 0)
            continue;
        ++analysed;
        expectResults(row, e);
    }
    EXPECT_GE(analysed, 20);
    EXPECT_LT(analysed, 3000) << "the batch ended before it could be killed";
}

// A record whose results cannot all be stored keeps the results it had:
// the batch does not post half of a new set with the next record.
// Another writer changes and deletes records under a run, as a second run at
// the same time does: the run says so once a kind, with a short list of ids.
TEST_F(AnalyseTest, RecordsChangedMeanwhileAreSaidOnceAKind)
{
    QString csv = ExampleHeader;
    for (int i = 1; i <= 40; ++i)
        csv += QStringLiteral("R%1,Male,White,Forensic,3,4\n").arg(i);
    const QString db = importText(csv);
    {
        QSqlDatabase edit = QSqlDatabase::addDatabase("QSQLITE", "race");
        edit.setDatabaseName(db);
        ASSERT_TRUE(edit.open());
        QSqlQuery q(edit);
        // Storing record 1 changes records 2 to 39 and deletes record 40.
        ASSERT_TRUE(
            q.exec(QStringLiteral(
                       "CREATE TRIGGER race AFTER UPDATE ON TAData WHEN NEW.SKELETON_ID = 1 BEGIN "
                       "UPDATE TAData SET %1 = %1 + 1 WHERE SKELETON_ID BETWEEN 2 AND 39; "
                       "DELETE FROM TAData WHERE SKELETON_ID = 40; END")
                       .arg(SkeletonColumns::rowVersionColumn())));
        q.finish();
        edit.close();
    }
    QSqlDatabase::removeDatabase("race");
    const CliRun r = runCli({"analyse", "--db", db, "--params", exampleParams()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.toStdString(),
              "38 records changed by someone else meanwhile, not stored: ids 2, 3, 4, 5, 6, 7, "
              "8, 9, 10, 11, \u2026 (28 more)\n"
              "1 records deleted by someone else meanwhile, not stored: ids 40\n");
    const CsvTable t = exportTable(db);
    ASSERT_EQ(t.size(), size_t(39));
    EXPECT_TRUE(hasResults(t[0]));
    EXPECT_FALSE(hasResults(t[1]));
}

TEST_F(AnalyseTest, FailedStoreKeepsThePreviousResults)
{
    const QString db = importText(ExampleHeader + "A,Male,White,Forensic,3,4\n"
                                                  "B,Female,White,Forensic,2,3\n");
    ASSERT_EQ(runCli({"analyse", "--db", db, "--params", exampleParams()}).status, 0);
    const CsvTable before = exportTable(db);
    ASSERT_TRUE(hasResults(before[0]));

    // The same stage models under a complex name that has no result columns.
    QString params = readText(exampleParams());
    params.replace(QRegularExpression("\\bSUTURES\\b"), "TEETH");
    writeText(path("Other.dat"), params);
    const CliRun r = runCli({"analyse", "--db", db, "--params", path("Other.dat")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.toStdString(), "1 A: Field 'TEETHMax_LIKELIHOOD' not found in table TAData\n"
                                   "2 B: Field 'TEETHMax_LIKELIHOOD' not found in table TAData\n");
    EXPECT_EQ(exportTable(db), before);
}

// Records analysed side by side are stored, reported and written to stderr
// exactly as when each is calculated in turn: a mixed batch (empty fields, an
// unknown hazard, nothing scored, inconsistent scores, both hazards) across
// several chunks gives the same database, reports, messages and status, with
// reports (each record stored by itself) and without (a chunk at a time).
TEST_F(AnalyseTest, ParallelRunMatchesTheRecordByRecordRun)
{
    for (const bool withReports : {true, false}) {
        SCOPED_TRACE(withReports ? "with reports" : "without reports");
        const QString kind = withReports ? "reported" : "plain";
        const QString first = importText(randomRecordsCsv(150, 11), kind + "1.db");
        const QString second = path(kind + "2.db");
        ASSERT_TRUE(QFile::copy(first, second));

        auto analyse = [&](const QString& db, const char* threads, const QString& reports) {
            QStringList args{"analyse", "--db", db, "--params", exampleParams()};
            if (withReports)
                args << "--report-dir" << path(reports) << "--report" << path(reports + ".txt");
            qputenv("VETRA_ANALYSE_THREADS", threads);
            const CliRun r = runCli(args);
            qunsetenv("VETRA_ANALYSE_THREADS");
            return r;
        };
        const CliRun inTurn = analyse(first, "1", "first");
        const CliRun parallel = analyse(second, "3", "second");
        EXPECT_EQ(parallel.status, inTurn.status);
        EXPECT_EQ(parallel.err.toStdString(), inTurn.err.toStdString());
        // The batch meets every kind of failure it is meant to show.
        for (const char* text : {"SEX is empty", "RACE is empty", "HF = Martian",
                                 "Scores outside their traits' stages", "No data to analyze."})
            EXPECT_THAT(inTurn.err.toStdString(), HasSubstr(text));
        EXPECT_EQ(exportTable(second), exportTable(first));
        if (!withReports)
            continue;
        const QStringList files = QDir(path("first")).entryList(QDir::Files, QDir::Name);
        EXPECT_GT(files.size(), 50);
        EXPECT_EQ(QDir(path("second")).entryList(QDir::Files, QDir::Name), files);
        for (const QString& f : files)
            EXPECT_EQ(readText(path("second/") + f), readText(path("first/") + f))
                << f.toStdString();
        EXPECT_EQ(readText(path("second.txt")), readText(path("first.txt")));
    }
}

// Without reports the stored results come from the fast path; forced to the
// exact path (VETRA_EXACT=1) they must be the same, cell for cell, and so must
// every message. The worked examples give their expected results either way.
TEST_F(AnalyseTest, ResultsWithoutReportsEqualTheExactPath)
{
    struct Case {
        const char* name;
        QString csv;
        QString params;
    };
    const Case cases[] = {
        {"random records, example parameters", randomRecordsCsv(300, 23), exampleParams()},
        {"random records, shipped parameters", randomRecordsCsv(300, 29),
         QStringLiteral(VETRA_SOURCE_DIR "/data/Parameters.dat")},
        {"worked examples", readText(examplesDir() + "/records.csv"), exampleParams()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fast = importText(c.csv, "fast.db");
        const QString exact = importText(c.csv, "exact.db");
        const CliRun fastRun = runCli({"analyse", "--db", fast, "--params", c.params});
        qputenv("VETRA_EXACT", "1");
        const CliRun exactRun = runCli({"analyse", "--db", exact, "--params", c.params});
        qunsetenv("VETRA_EXACT");
        EXPECT_EQ(fastRun.status, exactRun.status);
        EXPECT_EQ(fastRun.err.toStdString(), exactRun.err.toStdString());
        const CsvTable got = exportTable(fast);
        EXPECT_EQ(got, exportTable(exact));
        EXPECT_GT(std::count_if(got.begin(), got.end(), hasResults), 5);
        QFile::remove(fast);
        QFile::remove(exact);
    }
    importText(readText(examplesDir() + "/records.csv"));
    ASSERT_EQ(runCli({"analyse", "--db", path("t.db"), "--params", exampleParams()}).status, 0);
    const auto expected = expectedResults();
    for (const auto& row : exportTable(path("t.db")))
        expectResults(row, expected.at(row.at("SKELETON_NAME")));
}

// A score that is no stage of its trait fails the record before the set-up (nothing
// stored, the run goes on); scored traits the parameter file lacks are named, and the
// record is calculated with the rest.
TEST_F(AnalyseTest, ScoresAreCheckedAgainstTheParameterFile)
{
    const QString header = "SKELETON_NAME,SEX,RACE,HAZARDFUNC,DATA_CRA_PTERICA_LOW,"
                           "DATA_CRA_SANGITAL_LOW,DATA_CRA_SANGITAL_UPPER,DATA_AUR_MORSUP_L_LOW\n";
    const QString db = importText(header + "Good,Male,White,Forensic,3,4,,\n"
                                           "Nine,Male,White,Forensic,3,9,,\n"
                                           "Backwards,Male,White,Forensic,3,4,2,\n"
                                           "Auricular,Male,White,Forensic,3,4,,3\n");
    CliRun r = runCli({"analyse", "--db", db, "--params", exampleParams()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.toStdString(),
              "2 Nine: Scores outside their traits' stages; nothing was calculated:\n"
              "DATA_CRA_SANGITAL: 9 (valid stages 1-5)\n"
              "3 Backwards: Scores outside their traits' stages; nothing was calculated:\n"
              "DATA_CRA_SANGITAL: 4-2 (valid stages 1-5)\n");
    CsvTable t = exportTable(db);
    EXPECT_EQ(
        (std::vector<bool>{hasResults(t[0]), hasResults(t[1]), hasResults(t[2]), hasResults(t[3])}),
        (std::vector<bool>{true, false, false, true}));
    EXPECT_FALSE(t[3].at("RES_AUR_MAX_LIKELIHOOD").isEmpty());

    // The file without its auricular surface.
    QString params = readText(exampleParams());
    const qsizetype from = params.indexOf("1 AURICULAR");
    const qsizetype to = params.indexOf("# end of the components of AURICULAR");
    ASSERT_TRUE(from > 0 && to > from);
    params.remove(from, params.indexOf('\n', to) + 1 - from);
    writeText(path("Parameters.dat"), params);
    r = runCli({"analyse", "--db", db, "--params", path("Parameters.dat"), "--from", "4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.toStdString(), "4 Auricular: Scored traits not used, the parameter file does "
                                   "not define them: DATA_AUR_MORSUP. The other traits were "
                                   "calculated.\n");
    t = exportTable(db);
    EXPECT_TRUE(hasResults(t[3]));
    EXPECT_TRUE(t[3].at("RES_AUR_MAX_LIKELIHOOD").isEmpty());
}

} // namespace vetra

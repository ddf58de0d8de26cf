// vetra-cli on a server that fails as a lab's does: crashed during imports
// and during an analysis, a connection cut while results are stored. What
// vetra-cli reported stored is stored; a run that cannot store stops, names
// the record and the cause, and exits 1.

#include "CliTestSupport.h"
#include "TestStores.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gmock/gmock.h>

namespace vetra
{

using ::testing::HasSubstr;
using ::testing::Not;

namespace
{

// A commit the server keeps only in memory for long: the WAL writer flushes
// what a session did not wait for only every ten seconds.
const QString LazyWalWriter = QStringLiteral("-c wal_writer_delay=10000");

QString params()
{
    return examplesDir() + "/Parameters.dat";
}

// n records scored enough to be analysed, named "Record 1" ...
QString scoredRecords(const QString& folder, int n)
{
    QString csv = "SKELETON_NAME,SEX,RACE,HAZARDFUNC,DATA_PUB_RELIEF_R_LOW,"
                  "DATA_CRA_PTERICA_LOW,DATA_AUR_TOPOSUP_R_LOW\n";
    for (int i = 1; i <= n; ++i)
        csv += QStringLiteral("Record %1,%2,White,Forensic,%3,%4,1\n")
                   .arg(i)
                   .arg(i % 2 ? "Female" : "Male")
                   .arg(1 + i % 5)
                   .arg(1 + i % 4);
    const QString file = QDir(folder).filePath("records.csv");
    writeText(file, csv);
    return file;
}

// The id of the record an analysis says it stopped at, 0 when it says none.
int stoppedAt(const QString& err)
{
    const int at = err.indexOf("analyse stopped at record ");
    if (at < 0)
        return 0;
    return err.mid(at + 26).section(' ', 0, 0).toInt();
}

class ServerFailureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (testServerSocket().isEmpty())
            GTEST_SKIP() << "no test server (run the tests through ctest)";
    }
    QTemporaryDir folder;
};

// Each import that said its record was imported keeps it through a crash
// that comes right after it.
TEST_F(ServerFailureTest, AnImportReportedDoneSurvivesACrash)
{
    PrivateServer server(LazyWalWriter);
    ASSERT_TRUE(server.ready());
    const QString db = server.newDatabase();
    const QString one = QDir(folder.path()).filePath("one.csv");
    for (int i = 1; i <= 4; ++i) {
        writeText(one, QStringLiteral("SKELETON_NAME\nImport %1\n").arg(i));
        const CliRun r = runCli({"import", "--db", db, one});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        ASSERT_THAT(r.err.toStdString(), HasSubstr("1 records imported"));
    }
    server.crash();
    server.restart();
    const QString database = db.section('/', 3).section('?', 0, 0);
    EXPECT_EQ(server
                  .psql(database, "SELECT string_agg(\"SKELETON_NAME\", ',' ORDER BY "
                                  "\"SKELETON_ID\") FROM \"TAData\"")
                  .toStdString(),
              "Import 1,Import 2,Import 3,Import 4");
}

// A crash during an analysis: it stops at the first record it cannot store,
// says so once without Qt's warnings, and every record before it keeps its
// results after the restart.
TEST_F(ServerFailureTest, AnAnalysisStopsAtACrashWithEveryRecordBeforeItStored)
{
    PrivateServer server(LazyWalWriter);
    ASSERT_TRUE(server.ready());
    const QString db = server.newDatabase();
    const QString database = db.section('/', 3).section('?', 0, 0);
    constexpr int Count = 4000;
    ASSERT_EQ(runCli({"import", "--db", db, scoredRecords(folder.path(), Count)}).status, 0);

    QProcess analyse;
    analyse.start(QStringLiteral(VETRA_BIN_DIR "/vetra-cli"),
                  {"analyse", "--db", db, "--params", params()});
    // The crash comes once some results are stored.
    QElapsedTimer waited;
    waited.start();
    const QString countStored =
        "SELECT count(*) FROM \"TAData\" WHERE \"RES_ALL_MAX_LIKELIHOOD\" IS NOT NULL";
    while (server.psql(database, countStored).toInt() == 0 && waited.elapsed() < 60000)
        QThread::msleep(20);
    ASSERT_NE(analyse.state(), QProcess::NotRunning) << "the analysis ended before the crash";
    server.crash();
    ASSERT_TRUE(analyse.waitForFinished(60000));
    const QString err = QString::fromUtf8(analyse.readAllStandardError());
    server.restart();

    EXPECT_EQ(analyse.exitCode(), 1);
    EXPECT_THAT(err.toStdString(), Not(HasSubstr("QSqlQuery")));
    EXPECT_THAT(err.toStdString(), Not(HasSubstr("QPSQL")));
    EXPECT_LE(err.count('\n'), 3) << err.toStdString();
    const int stop = stoppedAt(err);
    ASSERT_GT(stop, 1) << err.toStdString();
    EXPECT_THAT(
        err.toStdString(),
        HasSubstr(
            QStringLiteral("%1 Record %1: Cannot post record %1 to").arg(stop).toStdString()));
    const QString missing = server.psql(
        database, QStringLiteral("SELECT count(*) FROM \"TAData\" WHERE \"SKELETON_ID\" < %1 AND "
                                 "\"RES_ALL_MAX_LIKELIHOOD\" IS NULL")
                      .arg(stop));
    EXPECT_EQ(missing.toStdString(), "0") << "records before " << stop << " lost their results";
}

// The connection is cut as a record's results are stored (the server ends
// the session): the analysis stops there, naming the record and the cause.
TEST_F(ServerFailureTest, AnAnalysisStopsWhenItsConnectionIsCut)
{
    TestStore store(StoreKind::Server);
    REQUIRE_STORE(store);
    constexpr int Count = 100, Cut = 50;
    ASSERT_EQ(runCli({"import", "--db", store.url(), scoredRecords(folder.path(), Count)}).status,
              0);
    store.exec("CREATE FUNCTION cut() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM "
               "pg_terminate_backend(pg_backend_pid()); RETURN NEW; END $$");
    store.exec(QStringLiteral("CREATE TRIGGER cut BEFORE UPDATE ON \"TAData\" FOR EACH ROW WHEN "
                              "(NEW.\"SKELETON_ID\" = %1) EXECUTE FUNCTION cut()")
                   .arg(Cut));
    const CliRun r = runCli({"analyse", "--db", store.url(), "--params", params()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err.toStdString(), Not(HasSubstr("QSqlQuery")));
    EXPECT_LE(r.err.count('\n'), 3) << r.err.toStdString();
    const int stop = stoppedAt(r.err);
    // The chunk holding the cut record is stored again record by record on a
    // connection that is gone: the run stops at its first record.
    EXPECT_GT(stop, 1) << r.err.toStdString();
    EXPECT_LE(stop, Cut) << r.err.toStdString();
    EXPECT_THAT(r.err.toStdString(), HasSubstr("the connection to the server was lost"));
    EXPECT_EQ(store
                  .value(QStringLiteral("SELECT count(*) FROM \"TAData\" WHERE \"SKELETON_ID\" < "
                                        "%1 AND \"RES_ALL_MAX_LIKELIHOOD\" IS NULL")
                             .arg(stop))
                  .toInt(),
              0);
}

// A server that holds the table and does not answer: the analysis gives up
// after the time VETRA_SERVER_TIMEOUT sets, says so, and exits 1.
TEST_F(ServerFailureTest, AnAnalysisOnAHungServerGivesUpAfterTheStatedTime)
{
    TestStore store(StoreKind::Server);
    REQUIRE_STORE(store);
    ASSERT_EQ(runCli({"import", "--db", store.url(), scoredRecords(folder.path(), 10)}).status, 0);
    // An administrator's psql holds the table in a transaction left open.
    QProcess locker;
    locker.start(QStringLiteral(VETRA_SOURCE_DIR "/tests/pg/pg-test-cluster"),
                 {"psql", qEnvironmentVariable("VETRA_TEST_PG"), "-d",
                  store.url().section('/', 3).section('?', 0, 0)});
    ASSERT_TRUE(locker.waitForStarted());
    locker.write("BEGIN;\nLOCK TABLE \"TAData\" IN ACCESS EXCLUSIVE MODE;\n");
    ASSERT_TRUE(locker.waitForBytesWritten(30000));
    const QString held = "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                         "WHERE c.relname = 'TAData' AND l.mode = 'AccessExclusiveLock' AND "
                         "l.granted";
    QElapsedTimer waited;
    waited.start();
    while (store.value(held).toInt() == 0 && waited.elapsed() < 30000)
        QThread::msleep(50);
    ASSERT_EQ(store.value(held).toInt(), 1)
        << "psql took no lock: " << locker.readAllStandardError().toStdString();

    qputenv("VETRA_SERVER_TIMEOUT", "1");
    const CliRun r = runCli({"analyse", "--db", store.url(), "--params", params()});
    qunsetenv("VETRA_SERVER_TIMEOUT");
    locker.closeWriteChannel();
    EXPECT_TRUE(locker.waitForFinished(30000));

    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_THAT(r.err.toStdString(), HasSubstr("the server did not answer within 1 s"));
    EXPECT_THAT(r.err.toStdString(), Not(HasSubstr("QSqlQuery")));
    EXPECT_LE(r.err.count('\n'), 3) << r.err.toStdString();
}

} // namespace

} // namespace vetra

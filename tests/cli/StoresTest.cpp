// vetra-cli on both stores: the same import, analysis and export on a file
// and on a server, copies between them, a record changed during an analysis,
// and several programs writing the same database at once.

#include "CliTestSupport.h"
#include "SkeletonColumns.h"
#include "TestStores.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <gmock/gmock.h>

#include <memory>

namespace vetra
{

using ::testing::HasSubstr;
using ::testing::Not;

namespace
{

const QString Demo = QStringLiteral(VETRA_SOURCE_DIR "/data/demo.csv");

QString params()
{
    return examplesDir() + "/Parameters.dat";
}

QString exportText(const QString& db)
{
    const CliRun r = runCli({"export", "--db", db});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return r.out;
}

QString reportsOf(const QString& dir)
{
    QString all;
    for (const QString& f : QDir(dir).entryList(QDir::Files, QDir::Name))
        all += f + '\n' + readText(QDir(dir).filePath(f));
    return all;
}

class StoresTest : public ::testing::TestWithParam<StoreKind>
{
protected:
    StoresTest() : store(GetParam()) {}
    void SetUp() override { REQUIRE_STORE(store); }
    QString file(const QString& name) const { return QDir(store.folder()).filePath(name); }
    TestStore store;
};

// Records, results and reports are the same on either store.
TEST_P(StoresTest, ImportAnalyseExportGiveTheSameAsOnAFile)
{
    TestStore reference(StoreKind::File, "reference.db");
    for (const QString& db : {reference.url(), store.url()}) {
        ASSERT_EQ(runCli({"import", "--db", db, Demo}).status, 0);
        const CliRun r = runCli({"analyse", "--db", db, "--params", params(), "--report-dir",
                                 QDir(store.folder()).filePath(db == store.url() ? "a" : "b")});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
    }
    const QString got = exportText(store.url());
    EXPECT_EQ(got, exportText(reference.url()));
    EXPECT_THAT(got.toStdString(), HasSubstr("Burial 01"));
    EXPECT_EQ(reportsOf(file("a")), reportsOf(file("b")));
    EXPECT_FALSE(reportsOf(file("a")).isEmpty());
}

// Another user changes a record while the analysis runs (a trigger does it
// when the first record's results are stored): that record is skipped,
// counted in the run's summary, and the others are stored.
TEST_P(StoresTest, ARecordChangedDuringTheAnalysisIsSkipped)
{
    ASSERT_EQ(runCli({"import", "--db", store.url(), Demo}).status, 0);
    const QString bump = "UPDATE \"TAData\" SET \"ROW_VERSION\" = \"ROW_VERSION\" + 1, \"SEX\" = "
                         "'Male' WHERE \"SKELETON_ID\" = 3";
    if (store.kind() == StoreKind::File) {
        store.exec("CREATE TRIGGER other_user AFTER UPDATE OF \"RES_ALL_MAX_LIKELIHOOD\" ON "
                   "\"TAData\" WHEN NEW.\"SKELETON_ID\" = 1 BEGIN " +
                   bump + "; END");
    } else {
        store.exec("CREATE FUNCTION other_user() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " +
                   bump + "; RETURN NULL; END $$");
        store.exec("CREATE TRIGGER other_user AFTER UPDATE OF \"RES_ALL_MAX_LIKELIHOOD\" ON "
                   "\"TAData\" FOR EACH ROW WHEN (NEW.\"SKELETON_ID\" = 1) EXECUTE FUNCTION "
                   "other_user()");
    }
    const CliRun r = runCli({"analyse", "--db", store.url(), "--params", params()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err.toStdString(),
                HasSubstr("1 records changed by someone else meanwhile, not stored: ids 3\n"));
    EXPECT_EQ(r.err.count("someone else"), 1);
    const CsvTable rows = parseTable(exportText(store.url()));
    for (const auto& row : rows) {
        const QString label = row.at("SKELETON_ID") + ' ' + row.at("SKELETON_NAME");
        SCOPED_TRACE(label.toStdString());
        const bool nothingScored = r.err.contains(label + ": No data to analyze.");
        EXPECT_EQ(row.at("RES_ALL_MAX_LIKELIHOOD").isEmpty(),
                  row.at("SKELETON_ID") == "3" || nothingScored);
    }
    EXPECT_EQ(rows.at(2).at("SEX").toStdString(), "Male");
}

// Every command that names a database takes either store.
TEST_P(StoresTest, ReportAndDemographyReadEitherStore)
{
    ASSERT_EQ(runCli({"import", "--db", store.url(), Demo}).status, 0);
    ASSERT_EQ(runCli({"analyse", "--db", store.url(), "--params", params()}).status, 0);
    CliRun r = runCli(
        {"report", "--db", store.url(), "--id", "1", "--params", params(), "--out", file("1.pdf")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(file("1.pdf")));
    r = runCli({"demography", "--db", store.url(), "--params", params(), "--model", "gompertz",
                "--out", file("demography")});
    EXPECT_THAT(r.err.toStdString(), Not(HasSubstr("does not exist")));
    EXPECT_TRUE(QFile::exists(file("demography/individuals.csv"))) << r.err.toStdString();
}

// A NUL or another control character but tab and line breaks, in any text
// cell, refuses the whole file on either store, naming the line and column.
TEST_P(StoresTest, ControlCharactersInTextCellsAreRefusedAtImport)
{
    for (const QChar c : {QChar(0), QChar(0x07), QChar(0x1b)}) {
        SCOPED_TRACE(int(c.unicode()));
        writeText(file("controls.csv"), QStringLiteral("SKELETON_NAME,SEX\nFine,Male\n\"A%1B\","
                                                       "Female\nAlso fine,Male\n")
                                            .arg(c));
        const CliRun r = runCli({"import", "--db", store.url(), file("controls.csv")});
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err.toStdString(), HasSubstr("line 3, column SKELETON_NAME"));
        const QString code = QStringLiteral("U+%1").arg(int(c.unicode()), 4, 16, QChar('0'));
        EXPECT_THAT(r.err.toStdString(), HasSubstr(code.toStdString()));
        EXPECT_TRUE(parseTable(exportText(store.url())).empty());
    }
    writeText(file("plain.csv"), "SKELETON_NAME\n\"tab\t and\r\nbreak\"\n");
    EXPECT_EQ(runCli({"import", "--db", store.url(), file("plain.csv")}).status, 0);
}

// A file onto the other store and back: every record with its own id.
TEST_P(StoresTest, CopyKeepsIdsBothWays)
{
    TestStore source(StoreKind::File, "source.db");
    ASSERT_EQ(runCli({"import", "--db", source.url(), Demo}).status, 0);
    ASSERT_EQ(runCli({"analyse", "--db", source.url(), "--params", params()}).status, 0);
    source.exec("DELETE FROM \"TAData\" WHERE \"SKELETON_ID\" IN (2, 5)");
    const QString original = exportText(source.url());

    CliRun r = runCli({"copy", "--from", source.url(), "--to", store.url()});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_THAT(r.err.toStdString(), HasSubstr("18 records copied"));
    EXPECT_EQ(exportText(store.url()), original);
    const QString back = file("back.db");
    ASSERT_EQ(runCli({"copy", "--from", store.url(), "--to", back}).status, 0);
    EXPECT_EQ(exportText(back), original);

    // Refused onto records unless appending; appending onto a taken id
    // changes nothing.
    r = runCli({"copy", "--from", source.url(), "--to", store.url()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err.toStdString(), HasSubstr("already holds 18 records; give --append"));
    r = runCli({"copy", "--from", source.url(), "--to", store.url(), "--append"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err.toStdString(), HasSubstr("Cannot post record 1 to"));
    EXPECT_EQ(exportText(store.url()), original);

    // New records come after the copied ids.
    writeText(file("one.csv"), "SKELETON_NAME\nNew\n");
    ASSERT_EQ(runCli({"import", "--db", store.url(), file("one.csv")}).status, 0);
    const CsvTable rows = parseTable(exportText(store.url()));
    EXPECT_EQ(rows.back().at("SKELETON_NAME").toStdString(), "New");
    EXPECT_GT(rows.back().at("SKELETON_ID").toInt(), 20);
}

// Ids deleted at the source, the highest among them, are not given again
// after a copy, on either store and back.
TEST_P(StoresTest, CopyCarriesTheIdCounter)
{
    TestStore source(StoreKind::File, "source.db");
    ASSERT_EQ(runCli({"import", "--db", source.url(), Demo}).status, 0);
    source.exec("DELETE FROM \"TAData\" WHERE \"SKELETON_ID\" IN (5, 20)");
    ASSERT_EQ(runCli({"copy", "--from", source.url(), "--to", store.url()}).status, 0);
    writeText(file("one.csv"), "SKELETON_NAME\nNew\n");
    ASSERT_EQ(runCli({"import", "--db", store.url(), file("one.csv")}).status, 0);
    EXPECT_EQ(parseTable(exportText(store.url())).back().at("SKELETON_ID").toStdString(), "21");

    store.exec("DELETE FROM \"TAData\" WHERE \"SKELETON_ID\" = 21");
    const QString back = file("back.db");
    ASSERT_EQ(runCli({"copy", "--from", store.url(), "--to", back}).status, 0);
    ASSERT_EQ(runCli({"import", "--db", back, file("one.csv")}).status, 0);
    EXPECT_EQ(parseTable(exportText(back)).back().at("SKELETON_ID").toStdString(), "22");
}

// Importers and analysers on one database at once: each waits its turn,
// none fails for a busy store, nothing is lost or doubled.
TEST_P(StoresTest, SeveralProgramsWriteAtOnce)
{
    const QString header = "SKELETON_NAME,SEX,RACE,HAZARDFUNC,DATA_PUB_RELIEF_R_LOW,"
                           "DATA_CRA_PTERICA_LOW,DATA_AUR_TOPOSUP_R_LOW\n";
    auto batch = [&](const QString& prefix, int n) {
        QString csv = header;
        for (int i = 0; i < n; ++i)
            csv += QStringLiteral("%1 %2,Female,White,Forensic,%3,%4,1\n")
                       .arg(prefix)
                       .arg(i)
                       .arg(1 + i % 5)
                       .arg(1 + i % 4);
        const QString f = file(prefix + ".csv");
        writeText(f, csv);
        return f;
    };
    constexpr int Base = 60, PerImport = 150;
    ASSERT_EQ(runCli({"import", "--db", store.url(), batch("base", Base)}).status, 0);

    struct Job {
        QStringList args;
        std::unique_ptr<QProcess> process;
    };
    std::vector<Job> jobs;
    for (const char* prefix : {"first", "second", "third"})
        jobs.push_back({{"import", "--db", store.url(), batch(prefix, PerImport)}, nullptr});
    for (int i = 0; i < 2; ++i)
        jobs.push_back({{"analyse", "--db", store.url(), "--params", params()}, nullptr});
    for (Job& j : jobs) {
        j.process = std::make_unique<QProcess>();
        j.process->start(QStringLiteral(VETRA_BIN_DIR "/vetra-cli"), j.args);
    }
    for (Job& j : jobs) {
        SCOPED_TRACE(j.args.join(' ').toStdString());
        ASSERT_TRUE(j.process->waitForFinished(120000));
        const QString err = QString::fromUtf8(j.process->readAllStandardError());
        if (j.args.first() == "import") {
            EXPECT_EQ(j.process->exitCode(), 0) << err.toStdString();
            continue;
        }
        // An analyser may only lose records to the other analyser's posts,
        // said in one line.
        EXPECT_LE(j.process->exitCode(), 1);
        const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
        EXPECT_LE(lines.size(), 1) << err.toStdString();
        for (const QString& line : lines)
            EXPECT_THAT(line.toStdString(), HasSubstr("records changed by someone else meanwhile"));
    }

    const CsvTable rows = parseTable(exportText(store.url()));
    EXPECT_EQ(int(rows.size()), Base + 3 * PerImport);
    QSet<QString> names, ids;
    for (const auto& row : rows) {
        names.insert(row.at("SKELETON_NAME"));
        ids.insert(row.at("SKELETON_ID"));
        const bool analysed = !row.at("RES_ALL_MAX_LIKELIHOOD").isEmpty();
        if (row.at("SKELETON_NAME").startsWith("base")) {
            EXPECT_TRUE(analysed) << row.at("SKELETON_NAME").toStdString();
        }
        if (analysed) { // every result of an analysed record, none half-written
            for (const char* c : {"RES_ALL_LOW95P_CONF", "RES_ALL_UPPER95P_CONF",
                                  "RES_ALLCOR_MAX_LIKELIHOOD", "RES_PUB_MAX_LIKELIHOOD"})
                EXPECT_FALSE(row.at(c).isEmpty()) << row.at("SKELETON_NAME").toStdString() << c;
        }
    }
    EXPECT_EQ(names.size(), rows.size());
    EXPECT_EQ(ids.size(), rows.size());
    if (store.kind() == StoreKind::File) {
        EXPECT_EQ(store.value("PRAGMA integrity_check").toString().toStdString(), "ok");
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoresTest, ::testing::Values(StoreKind::File, StoreKind::Server),
                         [](const auto& info) { return storeKindName(info.param); });

// vetra-cli never asks for a password: when the server wants one, it says
// where to put it.
TEST(ServerPasswordTest, AMissingPasswordPointsToThePasswordFile)
{
    TestStore store(StoreKind::Server);
    REQUIRE_STORE(store);
    ASSERT_EQ(runCli({"import", "--db", store.url(), Demo}).status, 0);
    store.exec("GRANT ALL ON \"TAData\" TO vetra_pw");
    const CliRun r = runCli({"export", "--db", store.urlAs("vetra_pw")});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err.toStdString(), HasSubstr("no password supplied"));
    EXPECT_THAT(r.err.toStdString(),
                HasSubstr("vetra-cli asks for no password: put it in ~/.pgpass"));
    EXPECT_EQ(r.err.count('\n'), 1);
}

} // namespace

} // namespace vetra

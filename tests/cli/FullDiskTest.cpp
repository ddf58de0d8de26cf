// The database and the reports on a small file system that is full: import
// fails and leaves the database as it was; analyse stops at the first record
// it cannot store or report, names it, and every record holds all of its
// results or none; with room again the same run completes. The file system is
// a tmpfs of 24 MiB mounted by the test, which needs root (CI runs as root);
// elsewhere the tests are skipped.

#include "CliTestSupport.h"
#include "SkeletonColumns.h"
#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <memory>

#include <gmock/gmock.h>

using ::testing::HasSubstr;

namespace vetra
{

namespace
{

QString exampleParams()
{
    return examplesDir() + "/Parameters.dat";
}

// The worked examples, repeated to n records.
QString manyRecords(int n)
{
    const QStringList lines =
        readText(examplesDir() + "/records.csv").split('\n', Qt::SkipEmptyParts);
    QString csv = lines[0] + '\n';
    for (int i = 0; i < n; ++i)
        csv += lines[1 + i % (lines.size() - 1)] + '\n';
    return csv;
}

QByteArray bytesOf(const QString& file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    return f.readAll();
}

QString integrityOf(const QString& db)
{
    QString result;
    {
        QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "integrity");
        check.setDatabaseName(db);
        check.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (check.open()) {
            QSqlQuery q("PRAGMA integrity_check", check);
            result = q.next() ? q.value(0).toString() : QStringLiteral("no answer");
        } else {
            result = check.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase("integrity");
    return result;
}

int filledResults(const std::map<QString, QString>& row)
{
    int filled = 0;
    for (const QString& column : SkeletonColumns::resultColumns())
        filled += !row.at(column).isEmpty();
    return filled;
}

class FullDisk : public CliFixture
{
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        disk = path("disk");
        small = std::make_unique<SmallDisk>(disk, 24);
        if (!small->mounted())
            GTEST_SKIP() << small->failure().toStdString();
    }
    void TearDown() override { small.reset(); }

    // Fills the file system, then frees `room` bytes of it again.
    void fill(qint64 room = 0) { ASSERT_TRUE(small->fill(room)); }
    void makeRoom() { ASSERT_TRUE(small->makeRoom()); }

    QString onDisk(const QString& name) const { return QDir(disk).filePath(name); }

    QString disk;
    std::unique_ptr<SmallDisk> small;
};

} // namespace

TEST_F(FullDisk, ImportFailsClearlyAndLeavesTheDatabaseAsItWas)
{
    const QString db = onDisk("t.db");
    writeText(path("first.csv"), manyRecords(40));
    ASSERT_EQ(runCli({"import", "--db", db, path("first.csv")}).status, 0);
    const QByteArray before = bytesOf(db);
    const CsvTable records = exportTable(db);
    writeText(path("more.csv"), manyRecords(2000));

    // No byte free: the database cannot even be opened (SQLite needs room
    // for the files beside it); some room: the import itself does not fit.
    struct {
        const char* name;
        qint64 room;
        const char* message;
    } cases[] = {
        {"full", 0, "(the disk is full)"},
        {"nearly full", 160 * 1024, "database or disk is full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.room);
        const CliRun r = runCli({"import", "--db", db, path("more.csv")});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.startsWith("vetra-cli import: ") && r.err.contains(c.message))
            << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(bytesOf(db) == before);
        makeRoom();
        EXPECT_EQ(integrityOf(db), "ok");
        EXPECT_TRUE(exportTable(db) == records);
    }

    EXPECT_EQ(runCli({"import", "--db", db, path("more.csv")}).status, 0);
    EXPECT_EQ(exportTable(db).size(), 2040u);
}

// With the reports on the same disk either the results or the report of a
// record may be the first thing that does not fit.
TEST_F(FullDisk, AnalyseStopsAtTheFirstRecordItCannotStoreAndCompletesWithRoom)
{
    const int records = 120;
    writeText(path("in.csv"), manyRecords(records));
    // The results the same run gives on a disk with room.
    const QString reference = path("reference.db");
    ASSERT_EQ(runCli({"import", "--db", reference, path("in.csv")}).status, 0);
    ASSERT_EQ(runCli({"analyse", "--db", reference, "--params", exampleParams()}).status, 0);
    const CsvTable expected = exportTable(reference);

    struct {
        const char* name;
        QStringList reports;
        qint64 room; // a report takes some 130 KiB
        const char* message;
    } cases[] = {
        {"results only", {}, 80 * 1024, "database or disk is full"},
        {"results and reports",
         {"--report", onDisk("TATree.txt"), "--report-dir", onDisk("reports")},
         1024 * 1024,
         "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString db = onDisk("t.db");
        QFile::remove(db);
        QDir(onDisk("reports")).removeRecursively();
        ASSERT_EQ(runCli({"import", "--db", db, path("in.csv")}).status, 0);
        const CsvTable unanalysed = exportTable(db);
        // Room for some records' results, not for all of them.
        fill(c.room);
        const QStringList args =
            QStringList{"analyse", "--db", db, "--params", exampleParams()} + c.reports;
        const CliRun r = runCli(args);
        EXPECT_EQ(r.status, 1);
        // Records with nothing scored are listed as always; the failure ends the list.
        QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        QStringList nothingScored = lines;
        nothingScored.removeIf(
            [](const QString& l) { return !l.endsWith(": No data to analyze."); });
        lines.removeIf([](const QString& l) { return l.endsWith(": No data to analyze."); });
        ASSERT_EQ(lines.size(), 2) << r.err.toStdString();
        const int stopped = lines[0].section(' ', 0, 0).toInt();
        // Each record with nothing scored before the stop is listed once, in
        // order, though its results were first written with others and rolled back.
        QStringList listedBefore;
        for (const auto& row : expected)
            if (const int id = row.at("SKELETON_ID").toInt();
                id < stopped && filledResults(row) == 0)
                listedBefore << QString::number(id);
        QStringList listed;
        for (const QString& l : nothingScored)
            listed << l.section(' ', 0, 0);
        EXPECT_EQ(listed.join(QLatin1Char(' ')).toStdString(),
                  listedBefore.join(QLatin1Char(' ')).toStdString());
        ASSERT_GE(stopped, 1) << r.err.toStdString();
        EXPECT_TRUE(lines[0].contains(c.message)) << lines[0].toStdString();
        EXPECT_TRUE(
            lines[1].startsWith(QStringLiteral("analyse stopped at record %1 ").arg(stopped)))
            << lines[1].toStdString();
        EXPECT_GT(stopped, 1) << "no record had room: the test frees too little";
        EXPECT_LT(stopped, records) << "every record had room: the test frees too much";

        EXPECT_EQ(integrityOf(db), "ok");
        const CsvTable got = exportTable(db);
        ASSERT_EQ(got.size(), expected.size());
        for (int i = 0; i < int(got.size()); ++i) {
            SCOPED_TRACE("record " + std::to_string(i + 1));
            const auto& row = got[size_t(i)];
            const int id = row.at("SKELETON_ID").toInt();
            if (id < stopped)
                EXPECT_TRUE(row == expected[size_t(i)]);
            else if (id > stopped)
                EXPECT_TRUE(row == unanalysed[size_t(i)]);
            else // the results stored and the report refused, or nothing stored
                EXPECT_TRUE(row == expected[size_t(i)] || row == unanalysed[size_t(i)])
                    << filledResults(row) << " result columns filled";
        }

        makeRoom();
        const CliRun again = runCli(args);
        EXPECT_EQ(again.status, 0) << again.err.toStdString();
        EXPECT_TRUE(exportTable(db) == expected);
        EXPECT_EQ(integrityOf(db), "ok");
        if (!c.reports.isEmpty()) { // one report per record with something scored
            EXPECT_EQ(int(QDir(onDisk("reports")).entryList(QDir::Files).size()),
                      std::count_if(expected.begin(), expected.end(),
                                    [](const auto& row) { return filledResults(row) > 0; }));
        }
    }
}

} // namespace vetra

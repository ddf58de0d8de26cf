// Commands that only read a database: a damaged file is named and copied
// nowhere, a file written before rows had versions is left byte for byte as
// it was, and a database in a folder the user cannot write is read.

#include "CliTestSupport.h"
#include "SkeletonColumns.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <unistd.h>

#include <gmock/gmock.h>

namespace vetra
{

using ::testing::HasSubstr;

namespace
{

const QString Records =
    "SKELETON_NAME,SEX,RACE,HAZARDFUNC,DATA_CRA_PTERICA_LOW,DATA_CRA_SANGITAL_LOW\n"
    "One,Male,White,Forensic,3,4\n"
    "Two,Female,White,Forensic,2,3\n";

// Hashes the whole content, so two equal digests mean that no byte of the file has changed between
// the calls.
QByteArray digest(const QString& file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

// A file as an earlier version wrote it: no row version column, the journal
// beside the file (no write-ahead log), two records.
void writeOlderDatabase(const QString& file)
{
    {
        // The inner block destroys the query and the connection handle before removeDatabase runs;
        // Qt warns about a connection that is still in use at that point.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "older");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QString sql = SkeletonColumns::createTableSql(false);
        // Cuts the statement before its last ', "ROW_VERSION"' and closes the column list again:
        // '(..., "A" INTEGER, "ROW_VERSION" INTEGER)' becomes '(..., "A" INTEGER)'. Whatever
        // follows that column is lost too. If the text is not found, left(-1) keeps the whole
        // statement and the extra parenthesis makes exec fail.
        sql = sql.left(sql.lastIndexOf(", \"ROW_VERSION\"")) + ')';
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        ASSERT_TRUE(q.exec("INSERT INTO \"TAData\" (\"SKELETON_NAME\", \"SEX\", \"RACE\", "
                           "\"HAZARDFUNC\", \"DATA_CRA_PTERICA_LOW\") VALUES "
                           "('Old one', 'Male', 'White', 'Forensic', 3), "
                           "('Old two', 'Female', 'White', 'Forensic', 2)"));
        db.close();
    }
    QSqlDatabase::removeDatabase("older");
}

// Asks SQLite for the number of columns in TAData over a read-only connection, so that counting
// cannot upgrade or otherwise change the file under test.
int columnCount(const QString& file)
{
    int n = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "count");
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec("SELECT count(*) FROM pragma_table_info('TAData')") && q.next());
        n = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase("count");
    return n;
}

// Runs vetra-cli as a user who owns nothing here ("nobody") when the test
// runs as root, who may write anywhere; otherwise as the test's own user.
CliRun runCliAsOtherUser(const QStringList& args)
{
    // Root passes over permission bits, so a run as root would not show whether an unwritable
    // folder can be read. setpriv changes user and group and drops the supplementary groups, which
    // could otherwise still grant access.
    if (::geteuid() != 0)
        return runCli(args);
    QProcess p;
    p.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                   QStringLiteral(VETRA_BIN_DIR "/vetra-cli")} +
                           args);
    EXPECT_TRUE(p.waitForFinished(120000)) << args.join(' ').toStdString();
    CliRun r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

using DatabaseRead = CliFixture;

TEST_F(DatabaseRead, ADamagedFileIsNamedAndNothingIsCopiedExportedOrAnalysed)
{
    // Twenty records with one page of the table zeroed: a read stops after eight.
    const QString damaged = path("damaged.db");
    ASSERT_TRUE(QFile::copy(
        QStringLiteral(VETRA_TEST_DATA_DIR "/fuzz-findings/damaged-page-zeroed.db"), damaged));
    // QFile::copy takes the permissions of the source along. With write access given to the owner,
    // an unchanged digest shows that the commands left the file alone, not that they were kept
    // from writing.
    QFile::setPermissions(damaged, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray before = digest(damaged);
    const QStringList commands[] = {
        {"copy", "--from", damaged, "--to", path("new.db")},
        {"export", "--db", damaged},
        {"export", "--db", damaged, "--format", "json"},
        {"analyse", "--db", damaged, "--params", examplesDir() + "/Parameters.dat"},
    };
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun r = runCli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err.toStdString(), HasSubstr("database disk image is malformed"));
        EXPECT_THAT(r.err.toStdString(), HasSubstr(damaged.toStdString()));
        // Some records can be read before the damage is met; none of them may reach the output,
        // where they could pass for a complete export.
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(QFile::exists(path("new.db")));
        EXPECT_EQ(digest(damaged), before);
    }
}

TEST_F(DatabaseRead, CopyChecksTheSourcesPagesBeforeItStarts)
{
    // Damage a read of the table never meets: an index of the file's own
    // whose page is overwritten. Only the check finds it.
    const QString db = importText(Records);
    {
        QSqlDatabase c = QSqlDatabase::addDatabase("QSQLITE", "index");
        c.setDatabaseName(db);
        ASSERT_TRUE(c.open());
        QSqlQuery q(c);
        // Leaving write-ahead logging brings all pages into the main file. The bytes overwritten
        // below are then the ones the next reader gets, with no log holding another copy of the
        // page.
        ASSERT_TRUE(q.exec("PRAGMA journal_mode=DELETE"));
        ASSERT_TRUE(q.exec("CREATE INDEX names ON \"TAData\" (\"SKELETON_NAME\")"));
        ASSERT_TRUE(q.exec("SELECT rootpage FROM sqlite_master WHERE name = 'names'") && q.next());
        const int page = q.value(0).toInt();
        q.finish();
        ASSERT_TRUE(q.exec("PRAGMA page_size") && q.next());
        const int pageSize = q.value(0).toInt();
        q.finish();
        c.close();
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // SQLite numbers pages from 1, so page 5 of a file with 4096-byte pages starts at byte 4 *
        // 4096 = 16384.
        f.seek(qint64(page - 1) * pageSize);
        // The first byte of a b-tree page gives its type, and 0xff is none of the types SQLite
        // defines.
        f.write(QByteArray(pageSize, '\xff'));
    }
    QSqlDatabase::removeDatabase("index");
    // The export has to succeed first: only then does the failure of copy come from its check of
    // the pages and not from reading the rows.
    ASSERT_EQ(exportTable(db).size(), 2u) << "the table itself still reads";
    const CliRun r = runCli({"copy", "--from", db, "--to", path("new.db")});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err.toStdString(), HasSubstr("database disk image is malformed"));
    EXPECT_FALSE(QFile::exists(path("new.db")));
}

TEST_F(DatabaseRead, ReadingAnOlderFileLeavesItAsItWasAndTheFirstWriteUpgradesIt)
{
    const QString db = path("older.db");
    writeOlderDatabase(db);
    const QByteArray before = digest(db);
    const int columns = columnCount(db);
    const QStringList reads[] = {
        {"export", "--db", db},
        {"export", "--db", db, "--format", "json"},
        {"report", "--db", db, "--id", "1", "--params", examplesDir() + "/Parameters.dat", "--out",
         path("1.pdf")},
        {"copy", "--from", db, "--to", path("copy.db")},
    };
    for (const QStringList& args : reads) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun r = runCli(args);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(digest(db), before);
        // The pattern also matches names such as older.db-wal, older.db-shm and older.db-journal,
        // so a read may leave none of these behind.
        EXPECT_EQ(QDir(dir.path()).entryList({"older.db*"}), QStringList{"older.db"});
    }
    EXPECT_EQ(exportTable(path("copy.db")).size(), 2u);

    // Unlike the commands above, analyse stores results, which makes it the first write to the
    // older file.
    const CliRun analysed =
        runCli({"analyse", "--db", db, "--params", examplesDir() + "/Parameters.dat"});
    EXPECT_EQ(analysed.status, 0) << analysed.err.toStdString();
    // The one column gained is the row version that writeOlderDatabase left out.
    EXPECT_EQ(columnCount(db), columns + 1);
}

TEST_F(DatabaseRead, ADatabaseInAFolderTheUserCannotWriteIsRead)
{
    const QString folder = path("shelf");
    QDir().mkpath(folder);
    const QString db = importText(Records, "shelf/t.db");
    // A log or shared-memory file left by the import would make this a different case: the reader
    // must manage with the database file alone.
    ASSERT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"t.db"});
    const QByteArray before = digest(db);
    // Readable by everyone, writable by no one but root.
    const auto all = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    // On a folder the execute bit is the right to enter it; without it the files inside cannot be
    // opened even when they are readable.
    const auto enter = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    // QTemporaryDir makes its folder accessible to the owner only, so the other user could not
    // reach shelf without this.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), all | enter | QFile::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(folder, all | enter));
    ASSERT_TRUE(QFile::setPermissions(db, all));
    const CliRun r = runCliAsOtherUser({"export", "--db", db});
    // Write access comes back before the first ASSERT below, which may leave the test early; the
    // temporary folder can be removed only when shelf is writable again.
    QFile::setPermissions(folder, all | enter | QFile::WriteOwner);
    QFile::setPermissions(db, all | QFile::WriteOwner);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_THAT(r.err.toStdString(), ::testing::Not(HasSubstr("readonly")));
    const CsvTable rows = parseTable(r.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].at("SKELETON_NAME"), "Two");
    EXPECT_EQ(digest(db), before);
}

} // namespace vetra

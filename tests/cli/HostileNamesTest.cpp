// Skeleton names that would break a careless program (quotes, semicolons and
// SQL, paths, control characters, 10,000 characters) go through import,
// analyse with both kinds of report, and export as plain data: each record
// keeps its name exactly, its results are those of a plainly named twin, the
// CSV and JSON exports read back, and no file outside the given ones appears.

#include "CliTestSupport.h"
#include "SkeletonColumns.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace vetra {

namespace
{

const QString Header =
    "SKELETON_NAME,SEX,RACE,HAZARDFUNC,DATA_PUB_RELIEF_R_LOW,DATA_PUB_RELIEF_R_UPPER,"
    "DATA_CRA_PTERICA_LOW,DATA_CRA_SANGITAL_LOW\n";
const QString Scores = ",Male,White,Forensic,3,4,3,4";

const QStringList Names = {
    "O'Brien \"the elder\"",
    "x'); DROP TABLE TAData; --",
    "a;b;c",
    "../../../../etc/passwd",
    "..\\..\\Windows\\win.ini",
    "/tmp/vetra-owned",
    "$(touch pwned) `id` %s %n %1",
    QString("tab\t cr\r lf\n del\x7f end"),
    QString(10000, QChar('N')),
    " leading and trailing blanks ",
    "",
};

QStringList filesUnder(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

using HostileNames = CliFixture;

TEST_F(HostileNames, GoThroughImportAnalyseAndExportAsPlainData)
{
    QString csv = Header + "Plain twin" + Scores + '\n';
    for (const QString& name : Names)
        csv += QString::fromStdString(CsvCell(name.toStdString())) + Scores + '\n';
    writeText(path("in.csv"), csv);
    const QString db = path("t.db");
    ASSERT_EQ(runCli({"import", "--db", db, path("in.csv")}).status, 0);
    const CliRun analysed = runCli({"analyse", "--db", db, "--report", path("TATree.txt"),
                                    "--report-dir", path("reports")});
    ASSERT_EQ(analysed.status, 0) << analysed.err.toStdString();

    const int n = int(Names.size()) + 1;
    QStringList expectedFiles = {"TATree.txt", "in.csv", "t.db"};
    for (int id = 1; id <= n; ++id)
        expectedFiles << QStringLiteral("reports/%1.txt").arg(id);
    expectedFiles.sort();
    EXPECT_EQ(filesUnder(dir.path()), expectedFiles);
    EXPECT_FALSE(QFile::exists("/tmp/vetra-owned"));
    EXPECT_FALSE(QFile::exists("pwned"));

    const CsvTable rows = exportTable(db);
    ASSERT_EQ(int(rows.size()), n);
    for (int i = 1; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[size_t(i)].at("SKELETON_NAME"), Names[i - 1]);
        for (const QString& column : SkeletonColumns::resultColumns())
            EXPECT_EQ(rows[size_t(i)].at(column), rows[0].at(column)) << column.toStdString();
    }
    EXPECT_FALSE(rows[0].at("RES_ALL_MAX_LIKELIHOOD").isEmpty());

    const CliRun json = runCli({"export", "--db", db, "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonArray records = doc.array();
    ASSERT_EQ(records.size(), n);
    for (int i = 1; i < n; ++i) {
        const QJsonValue name = records[i].toObject().value("SKELETON_NAME");
        EXPECT_EQ(name.isNull() ? QString() : name.toString(), Names[i - 1]) << i;
    }
}

} // namespace vetra

namespace vetra
{

// A name's escape sequences (terminal title, clear screen, carriage return,
// a line feed of its own) reach stderr escaped, one message a line.
TEST_F(HostileNames, ControlCharactersReachTheTerminalEscaped)
{
    // Import refuses such a name; one stored by an outside writer must still
    // reach the terminal escaped.
    writeText(path("in.csv"),
              "SKELETON_NAME,SEX,RACE,HAZARDFUNC,DATA_CRA_PTERICA_LOW\nplain,,White,Forensic,3\n");
    ASSERT_EQ(runCli({"import", "--db", path("t.db"), path("in.csv")}).status, 0);
    const QString name =
        QString("t\x1b]0;owned\x07 c\x1b[2J\x1b[H r\rfake l\nnext") + QChar(0x9b) + "2J";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "outside");
        db.setDatabaseName(path("t.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare("UPDATE TAData SET SKELETON_NAME = ? WHERE SKELETON_ID = 1"));
        q.addBindValue(name);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase("outside");
    const CliRun r =
        runCli({"analyse", "--db", path("t.db"), "--params", examplesDir() + "/Parameters.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        "1 t\\x1b]0;owned\\x07 c\\x1b[2J\\x1b[H r\\x0dfake l\\x0anext\\u009b2J: SEX is empty\n");
}

} // namespace vetra

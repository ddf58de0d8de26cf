// A sex that is not one of the window's items ("Female", "Male") never falls
// to the female column: import stores the item's spelling (blanks and case
// ignored) and refuses anything else by name; analyse, report and validate
// refuse a record or sample row that holds another text.

#include "CliTestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gmock/gmock.h>

namespace vetra
{

using ::testing::HasSubstr;

namespace
{

const QString Header =
    "SKELETON_NAME,SEX,RACE,HAZARDFUNC,DATA_PUB_RELIEF_R_LOW,DATA_PUB_RELIEF_R_UPPER,"
    "DATA_CRA_PTERICA_LOW,DATA_CRA_SANGITAL_LOW\n";
const QString Scores = ",White,Forensic,3,4,3,4\n";

// The sex is quoted so that its blanks and tabs arrive as part of the cell. The name is not, so it
// must hold no comma.
QString row(const QString& name, const QString& sex)
{
    return name + ",\"" + sex + "\"" + Scores;
}

// Writes straight into the SQLite file, past the import, which would refuse such a text or store
// the item's spelling instead. A failed ASSERT leaves only this function, not the calling test.
void setStoredSex(const QString& db, int id, const QString& sex)
{
    {
        QSqlDatabase c = QSqlDatabase::addDatabase("QSQLITE", "sex");
        c.setDatabaseName(db);
        ASSERT_TRUE(c.open());
        QSqlQuery q(c);
        q.prepare("UPDATE \"TAData\" SET \"SEX\" = ? WHERE \"SKELETON_ID\" = ?");
        q.addBindValue(sex);
        q.addBindValue(id);
        ASSERT_TRUE(q.exec());
    }
    // The connection and query above must be destroyed first, hence the inner block; Qt warns
    // about a connection still in use. Removing it frees the name for the next call.
    QSqlDatabase::removeDatabase("sex");
}

} // namespace

using SexItems = CliFixture;

TEST_F(SexItems, ImportStoresTheItemsSpellingAndRefusesOtherTextsByName)
{
    const QString db = importText(Header + row("a", "Male") + row("b", "MALE") + row("c", "male") +
                                  row("d", " Male") + row("e", "Male ") + row("f", " female\t"));
    const CsvTable rows = exportTable(db);
    // Must stop the test on a mismatch, because the loop indexes expected by the number of
    // exported rows.
    ASSERT_EQ(rows.size(), 6u);
    const char* expected[] = {"Male", "Male", "Male", "Male", "Male", "Female"};
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].at("SEX"), expected[i]) << rows[i].at("SKELETON_NAME").toStdString();

    // "Male Female" holds both items and is still refused, so the whole cell has to match, not a
    // part of it.
    for (const QString& sex : {QString("M"), QString("F"), QString("Mâle"), QString("Male Female"),
                               QString("männlich")}) {
        SCOPED_TRACE(sex.toStdString());
        // The good row comes before the bad one, so the empty export below shows that rows ahead
        // of the error are not kept either.
        writeText(path("bad.csv"), Header + row("ok", "Female") + row("bad", sex));
        const CliRun r = runCli({"import", "--db", path("bad.db"), path("bad.csv")});
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err.toStdString(), HasSubstr(("line 3, column SEX: SEX \"" + sex +
                                                    "\" is not \"Female\", \"Male\" or \"Unknown\"")
                                                       .toStdString()));
        EXPECT_TRUE(exportTable(path("bad.db")).empty()) << "nothing imported";
    }
}

TEST_F(SexItems, AnalyseAndReportRefuseAStoredSexThatIsNoItem)
{
    const QString params = examplesDir() + "/Parameters.dat";
    const QString db = importText(Header + row("plain", "Male") + row("odd", "Male") +
                                  row("spaced", "Male") + row("lower", "Male"));
    // Ids follow the row order of the import into a new database: 2 is odd, 3 is spaced, 4 is
    // lower.
    setStoredSex(db, 2, "M");
    setStoredSex(db, 3, " Male ");
    setStoredSex(db, 4, "male");
    const CliRun r = runCli({"analyse", "--db", db, "--params", params});
    // One refused record makes the status 1, yet the others are still analysed.
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err.toStdString(),
                HasSubstr("2 odd: SEX \"M\" is not \"Female\", \"Male\" or \"Unknown\""));
    EXPECT_THAT(r.err.toStdString(), ::testing::Not(HasSubstr("spaced")));
    EXPECT_THAT(r.err.toStdString(), ::testing::Not(HasSubstr("lower")));
    const CsvTable rows = exportTable(db);
    ASSERT_EQ(rows.size(), 4u);
    // The export lists records by id, so index 1 is record 2.
    EXPECT_EQ(rows[1].at("RES_ALL_MAX_LIKELIHOOD"), "") << "nothing stored for the refused record";
    // Blanks and case aside the stored sex is the item: the male column, as the plain record.
    for (size_t i : {2u, 3u})
        EXPECT_EQ(rows[i].at("RES_ALL_MAX_LIKELIHOOD"), rows[0].at("RES_ALL_MAX_LIKELIHOOD"));

    const CliRun report =
        runCli({"report", "--db", db, "--id", "2", "--params", params, "--out", path("2.pdf")});
    EXPECT_EQ(report.status, 1);
    EXPECT_THAT(report.err.toStdString(), HasSubstr("SEX \"M\" is not"));
    EXPECT_FALSE(QFile::exists(path("2.pdf")));
}

TEST_F(SexItems, AReferenceSampleRowWithAnotherSexIsRefusedWithItsLine)
{
    const QString model = QStringLiteral(VETRA_TEST_DATA_DIR "/calib/small-model.dat");
    ASSERT_EQ(runCli({"simulate", "--params", model, "--n", "40", "--seed", "2", "--out",
                      path("sample.csv")})
                  .status,
              0);
    QString text = readText(path("sample.csv"));
    // Start of the first data row, so that the search cannot match text in the header.
    const int first = text.indexOf("\n") + 1;
    const int at = text.indexOf(QRegularExpression("(Female|Male)"), first);
    ASSERT_GT(at, 0);
    // Replaces exactly the matched word, six characters for Female or four for Male, and leaves
    // the other columns as simulated.
    text.replace(at, text.mid(at).startsWith("Female") ? 6 : 4, "M");
    writeText(path("sample.csv"), text);
    for (const QStringList& args :
         {QStringList{"validate", "--params", model, "--sample", path("sample.csv")},
          QStringList{"fit", "--reference", path("sample.csv"), "--template", model, "--out",
                      path("fitted.dat")}}) {
        SCOPED_TRACE(args.first().toStdString());
        const CliRun r = runCli(args);
        EXPECT_NE(r.status, 0);
        EXPECT_THAT(r.err.toStdString(), HasSubstr("line 2, column SEX"));
        EXPECT_THAT(r.err.toStdString(), HasSubstr("SEX \"M\" is not"));
    }
}

} // namespace vetra

#include "CliTestSupport.h"
#include "SkeletonColumns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gmock/gmock.h>

namespace vetra
{

using ::testing::HasSubstr;
using ImportExportTest = CliFixture;

TEST_F(ImportExportTest, QuotedCellsRoundTripAndIdsComeFromTheTable)
{
    const QString csv = "skeleton_id,Skeleton_Name,sex,DATA_PUB_RELIEF_R_LOW,RES_ALL_CHI2\r\n"
                        "77,\"Grave 3, north\",Male,3,37.2\r\n"
                        "78,\"He said \"\"old\"\"\",,,0.1\r\n"
                        "79,\"two\nlines\",Female,,\r\n";
    const QString db = importText(csv);
    const CsvTable t = exportTable(db);
    ASSERT_EQ(t.size(), 3u);
    const std::vector<std::vector<QString>> expected = {
        {"1", "Grave 3, north", "Male", "3", "37.2"},
        {"2", "He said \"old\"", "", "", "0.1"},
        {"3", "two\nlines", "Female", "", ""},
    };
    for (size_t r = 0; r < t.size(); ++r) {
        SCOPED_TRACE(r);
        const std::vector<QString> got = {t[r].at("SKELETON_ID"), t[r].at("SKELETON_NAME"),
                                          t[r].at("SEX"), t[r].at("DATA_PUB_RELIEF_R_LOW"),
                                          t[r].at("RES_ALL_CHI2")};
        EXPECT_EQ(got, expected[r]);
        EXPECT_EQ(t[r].size(), 109u); // the 108 and CHANGED_AFTER_SIGN_OFF
    }

    // A second import appends after the existing records.
    const CliRun again = runCli({"import", "--db", db, path("in.csv")});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(exportTable(db).back().at("SKELETON_ID"), "6");
}

TEST_F(ImportExportTest, JsonExportKeepsTypesNullsAndTableOrder)
{
    const QString db = importText("SKELETON_NAME,SEX,RES_ALL_CHI2_P,RES_ALL_DEGFREE\n"
                                  "\"A \"\"x\"\"\",Male,0.12,2\nB,,,\n");
    const CliRun r = runCli({"export", "--db", db, "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonArray rows = doc.array();
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject a = rows[0].toObject(), b = rows[1].toObject();
    EXPECT_EQ(a.size(), 109); // the 108 and CHANGED_AFTER_SIGN_OFF
    EXPECT_TRUE(a["CHANGED_AFTER_SIGN_OFF"].isNull());
    EXPECT_EQ(a["SKELETON_NAME"].toString(), "A \"x\"");
    EXPECT_EQ(a["RES_ALL_CHI2_P"].toDouble(), 0.12);
    EXPECT_EQ(a["RES_ALL_DEGFREE"].toInt(), 2);
    EXPECT_TRUE(b["SEX"].isNull());
    EXPECT_TRUE(b["RES_ALL_CHI2_P"].isNull());
    EXPECT_EQ(b["SKELETON_ID"].toInt(), 2);
    // Column order as in the table, reals in their shortest form.
    EXPECT_THAT(r.out.toStdString(),
                HasSubstr("\"SKELETON_ID\": 1, \"SKELETON_NAME\": \"A \\\"x\\\"\", \"SEX\""));
    EXPECT_THAT(r.out.toStdString(), HasSubstr("\"RES_ALL_CHI2_P\": 0.12,"));
}

TEST_F(ImportExportTest, RejectedImportsNameLineAndColumnAndChangeNothing)
{
    const QString db = importText("SKELETON_NAME,SEX\nKept,Male\n");
    const CsvTable before = exportTable(db);
    struct Case {
        const char* label;
        QString csv;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unknown column", "SKELETON_NAME,AGE\nA,3\n", "line 1, column 2: unknown column 'AGE'"},
        {"not an integer", "SKELETON_NAME,DATA_PUB_RELIEF_R_LOW\nA,3\nB,three\n",
         "line 3, column DATA_PUB_RELIEF_R_LOW: 'three'"},
        {"not a real", "SKELETON_NAME,RES_ALL_CHI2\n\"A\nB\",x1\n",
         "line 2, column RES_ALL_CHI2: 'x1'"},
        {"out of range", "SKELETON_NAME,DATA_PUB_RELIEF_R_LOW\nA,70000\n",
         "line 2, column DATA_PUB_RELIEF_R_LOW"},
        {"cell count", "SKELETON_NAME,SEX\nA,Male\nB\n", "line 3: 1 cells where the header has 2"},
        {"open quote", "SKELETON_NAME,SEX\n\"A,Male\n", "line 2: quoted cell is never closed"},
        {"twice", "SEX,Sex\nMale,Male\n", "line 1, column 2: column 'Sex' given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeText(path("bad.csv"), c.csv);
        const CliRun r = runCli({"import", "--db", db, path("bad.csv")});
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err.toStdString(), HasSubstr(c.message));
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_EQ(exportTable(db), before);
    }
}

TEST_F(ImportExportTest, UsageErrorsAreOneLineWithStatusTwo)
{
    const QString db = importText("SKELETON_NAME\nA\n");
    writeText(path("text.db"), "not a database");
    struct Case {
        QStringList args;
        std::string message;
        int status;
    };
    const std::vector<Case> cases = {
        {{}, "Usage: vetra-cli COMMAND", 2},
        {{"frobnicate"}, "unknown command 'frobnicate'", 2},
        {{"import", "--db", db, "--fast", path("in.csv")}, "Unknown option 'fast'", 2},
        {{"import", path("in.csv")}, "--db is required", 2},
        {{"import", "--db", db}, "missing argument", 2},
        {{"import", "--db", db, path("none.csv")}, "none.csv\" does not exist", 2},
        {{"export", "--db", path("none.db")}, "database", 2},
        {{"export", "--db", db, "--format", "xml"}, "--format must be csv or json", 2},
        {{"analyse", "--db", path("none.db")}, "none.db\" does not exist", 2},
        {{"analyse", "--db", db, "--params", path("none.dat")}, "none.dat\" does not exist", 2},
        {{"analyse", "--db", db, "--from", "x"}, "--from needs a SKELETON_ID", 2},
        {{"analyse", "--db", db, "--from", "99"}, "no record with SKELETON_ID 99", 2},
        {{"export", "--db", path("text.db")}, "is not a database file", 1},
        {{"export", "--db", "postgresql://lab:pw-x@host/ta"}, "password does not belong", 2},
        {{"analyse", "--db", "postgresql://host:0/ta"}, "port must be a number", 2},
        {{"copy", "--from", db}, "--to is required", 2},
        {{"copy", "--from", path("none.db"), "--to", db}, "none.db\" does not exist", 2},
        {{"copy", "--from", db, "--to", db}, "already holds 1 records; give --append", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun r = runCli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_THAT(r.err.toStdString(), HasSubstr(c.message));
        if (!c.args.isEmpty()) {
            EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        }
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(readText(path("text.db")), "not a database");
}

TEST_F(ImportExportTest, EveryCommandHasHelp)
{
    for (const char* command : {"import", "analyse", "export"}) {
        const CliRun r = runCli({command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.out.toStdString(),
                    HasSubstr(std::string("Usage: vetra-cli ") + command + " --db DB"));
    }
    const CliRun r = runCli({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out.toStdString(), HasSubstr("analyse"));
}

TEST_F(ImportExportTest, DemoDataImportsWithScoresWithinEachTraitsLimit)
{
    const QString db = path("demo.db");
    const CliRun r = runCli({"import", "--db", db, VETRA_SOURCE_DIR "/data/demo.csv"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const CsvTable t = exportTable(db);
    EXPECT_GE(t.size(), 18u);
    std::set<QString> sexes, races, hazards;
    int unscored = 0;
    for (const auto& row : t) {
        sexes.insert(row.at("SEX"));
        races.insert(row.at("RACE"));
        hazards.insert(row.at("HAZARDFUNC"));
        int scored = 0;
        for (const SkeletonTrait& trait : SkeletonColumns::traits())
            for (const QString& column : SkeletonColumns::scoreColumns(trait)) {
                const int v = row.at(column).toInt();
                EXPECT_GE(v, 0) << column.toStdString();
                EXPECT_LE(v, trait.limit)
                    << row.at("SKELETON_NAME").toStdString() << " " << column.toStdString();
                scored += v > 0;
            }
        unscored += scored == 0;
    }
    EXPECT_EQ(sexes, (std::set<QString>{"Female", "Male"}));
    EXPECT_EQ(races, (std::set<QString>{"Black", "Unknown", "White"}));
    EXPECT_EQ(hazards, (std::set<QString>{"Archeological", "Forensic"}));
    EXPECT_EQ(unscored, 1);
}

} // namespace vetra

/*
 * Drives a SkeletonTable, a cursor over the TAData table of an SQLite file, through opening,
 * moving, editing, posting, searching and batches. Most tests fill the table with openWithNames,
 * change it through the cursor, and then read the file with sqlValue, so that what the cursor
 * shows and what is stored are checked apart. Values can be set only after Edit or insert, and
 * they reach the file with Post or with a move that posts. Errors are compared as text through
 * errorOf, and Events logs the scroll handlers to prove their order.
 */
#include "SkeletonTable.h"
#include "EngineErrors.h"
#include "SkeletonColumns.h"
#include "StoreTestSupport.h"

#include <QFile>

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace vetra
{

namespace
{

// Turns the outcome into a text to compare. Only ETableError is caught, so another exception type
// still fails the test, and a call that does not throw gives "(no error)", which matches none of
// the expected messages.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ETableError& e) {
        return e.what();
    }
    return "(no error)";
}

using ::testing::HasSubstr;

// Logs the record name shown before and after a move. The handlers hold this object and the table
// by reference, so both must exist while the table moves.
struct Events {
    std::vector<std::string> log;
    void watch(SkeletonTable& t, bool postOnLeave)
    {
        t.BeforeScroll = [this, &t, postOnLeave] {
            log.push_back("before " + t.displayText("SKELETON_NAME").toStdString());
            // Edit has no effect on a record already being edited or inserted, so its pending
            // values are posted. A record in browse state is put into edit and posted too, changed
            // or not.
            if (postOnLeave) {
                t.Edit();
                t.Post();
            }
        };
        t.AfterScroll = [this, &t] {
            log.push_back("after " + t.displayText("SKELETON_NAME").toStdString());
        };
    }
};

} // namespace

using SkeletonTableTest = StoreFixture;

TEST_F(SkeletonTableTest, OpenCreatesTheFullTableInWalMode)
{
    SkeletonTable t;
    // Takes the folder; the database file name follows from it, as the next check shows.
    t.setConnectPath(dir.path());
    EXPECT_EQ(t.databaseName().toStdString(), path().toStdString());
    t.open();
    EXPECT_TRUE(t.isActive());
    EXPECT_EQ(t.state(), DataSetState::Browse);
    EXPECT_EQ(t.recordCount(), 0);
    // An empty table has no current record: the record number is -1 and the end flag is set at
    // once.
    EXPECT_EQ(t.recNo(), -1);
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.fieldNames().size(), 108);
    t.close();
    // The 108 and the row version that guards against lost updates.
    EXPECT_EQ(sqlValue(path(), "SELECT count(*) FROM pragma_table_info('TAData')").toInt(), 109);
    EXPECT_EQ(sqlValue(path(), "SELECT type FROM pragma_table_info('TAData') WHERE name = "
                               "'ROW_VERSION'")
                  .toString()
                  .toStdString(),
              "INTEGER");
    // SQLite keeps WAL mode in the database file itself, so it can still be read after the table
    // is closed.
    EXPECT_EQ(sqlValue(path(), "PRAGMA journal_mode").toString().toStdString(), "wal");
    EXPECT_EQ(sqlValue(path(), "SELECT type FROM pragma_table_info('TAData') WHERE name = "
                               "'DATA_AUR_SPICUL_L_UPPER'")
                  .toString()
                  .toStdString(),
              "SMALLINT");
}

TEST_F(SkeletonTableTest, BadFilesFailNamingFileOrColumnAndStayUntouched)
{
    struct Case {
        const char* label;
        QString setupSql; // empty: a text file instead of a database
        std::string expected;
    };
    // The complete column list less one, so that SEX is the only thing the open can complain
    // about.
    QStringList allButSex;
    for (const SkeletonColumn& c : SkeletonColumns::all())
        if (c.name != "SEX")
            allButSex << QStringLiteral("\"%1\" %2").arg(c.name, c.sqlType);
    const std::vector<Case> cases = {
        {"text file", {}, "is not a database file"},
        {"column missing", "CREATE TABLE TAData (" + allButSex.join(",") + ")",
         "Column SEX is missing from table TAData"},
        {"no table", "CREATE TABLE Other (x INTEGER)", "Table TAData not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = path(QString(c.label) + ".db");
        if (c.setupSql.isEmpty()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("SKELETON_NAME,SEX\nA,Male\n");
        } else {
            sqlExec(file, c.setupSql);
        }
        // Taken before the open, so the comparison below shows that a refused file is not changed,
        // neither by adding columns nor by switching its journal mode.
        const QByteArray before = fileBytes(file);
        SkeletonTable t;
        t.setDatabase(file);
        const std::string message = errorOf([&] { t.open(); });
        EXPECT_THAT(message, HasSubstr(c.expected));
        // The message must name the file as well as the cause, for the missing column and missing
        // table too.
        EXPECT_THAT(message, HasSubstr(file.toStdString()));
        EXPECT_FALSE(t.isActive());
        EXPECT_EQ(fileBytes(file), before);
        EXPECT_FALSE(QFile::exists(file + "-wal"));
    }
}

// The inner block ends the first table's life before the row is deleted behind it.
TEST_F(SkeletonTableTest, PostedRecordsPersistAndIdsAreNeverReused)
{
    {
        SkeletonTable t;
        openWithNames(t, {"A", "B", "C"});
        EXPECT_EQ(t.value("SKELETON_ID").toInt(), 3);
        EXPECT_EQ(t.valueAt(0, "skeleton_id").toInt(), 1);
    }
    // Removes the highest ID. Counting on from the largest one left, 2, would hand out 3 again;
    // the 4 expected below shows that used IDs are remembered.
    sqlExec(path(), "DELETE FROM TAData WHERE SKELETON_ID = 3");
    SkeletonTable t;
    t.setDatabase(path());
    t.open();
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_EQ(t.displayText("SKELETON_NAME").toStdString(), "A");
    t.insert();
    // The new ID can be read right after insert, before the record is posted.
    EXPECT_EQ(t.value("SKELETON_ID").toInt(), 4);
    t.setText("SKELETON_NAME", "D");
    t.Post();
    EXPECT_EQ(sqlValue(path(), "SELECT SKELETON_NAME FROM TAData WHERE SKELETON_ID = 4")
                  .toString()
                  .toStdString(),
              "D");
}

TEST_F(SkeletonTableTest, StatesOfEditInsertPostAndCancel)
{
    SkeletonTable t;
    openWithNames(t, {"A", "B"});
    t.first();
    EXPECT_EQ(t.state(), DataSetState::Browse);
    EXPECT_THAT(errorOf([&] { t.setText("SEX", "Male"); }), HasSubstr("not in edit or insert"));
    t.Edit();
    EXPECT_EQ(t.state(), DataSetState::Edit);
    t.setText("SEX", "Male");
    // Loading the row again here would lose the "Male" that has not been posted.
    t.Edit(); // no effect while editing
    EXPECT_EQ(t.displayText("SEX").toStdString(), "Male");
    t.cancel();
    EXPECT_EQ(t.state(), DataSetState::Browse);
    EXPECT_EQ(t.displayText("SEX").toStdString(), "");

    t.insert();
    EXPECT_EQ(t.state(), DataSetState::Insert);
    EXPECT_EQ(t.recordCount(), 3);
    // The new record goes to the end, at index 2 behind A and B, although the cursor stood on A.
    EXPECT_EQ(t.recNo(), 2);
    t.cancel();
    EXPECT_EQ(t.recordCount(), 2);
    // Cancelling an insert removes the record and returns to the one that was current before it.
    // The file still holds two rows, as nothing is written until Post.
    EXPECT_EQ(t.displayText("SKELETON_NAME").toStdString(), "A");
    EXPECT_EQ(sqlValue(path(), "SELECT count(*) FROM TAData").toInt(), 2);

    t.Edit();
    t.setText("SEX", "Female");
    t.Post();
    EXPECT_EQ(t.state(), DataSetState::Browse);
    t.close();
    EXPECT_EQ(t.state(), DataSetState::Inactive);
    EXPECT_EQ(sqlValue(path(), "SELECT SEX FROM TAData WHERE SKELETON_ID = 1").toString(),
              "Female");
}

TEST_F(SkeletonTableTest, EveryMovePostsTheRecordItLeaves)
{
    SkeletonTable t;
    openWithNames(t, {"A", "B", "C"});
    t.first();
    Events ev;
    // With posting on, the handler does the storing, so the RACE value must be in the file after
    // the first move.
    ev.watch(t, true);
    t.Edit();
    t.setText("RACE", "Black");
    t.next();
    EXPECT_EQ(sqlValue(path(), "SELECT RACE FROM TAData WHERE SKELETON_ID = 1").toString(),
              "Black");
    EXPECT_EQ(t.state(), DataSetState::Browse);
    t.next();
    t.next(); // at the last record: posts, sets the end flag, stays
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.recNo(), 2);
    t.next(); // already at the end: posts again, no after-move
    t.prior();
    t.last();
    t.first();
    t.prior();
    EXPECT_TRUE(t.bof());
    // The first two moves give before and after pairs. The third next stays on C but still gives
    // both; the fourth gives "before C" alone. Then prior, last and first give pairs again, and
    // the closing prior, already on A, gives just "before A".
    const std::vector<std::string> expected = {
        "before A", "after B", "before B", "after C", "before C", "after C", "before C",
        "before C", "after B", "before B", "after C", "before C", "after A", "before A",
    };
    EXPECT_EQ(ev.log, expected);
}

// With no handler set, the move itself decides: a changed record is posted, and an insert nobody
// typed into is thrown away, so the count is back at 2.
TEST_F(SkeletonTableTest, MovesWithoutHandlerPostChangesAndDropUnchangedInserts)
{
    SkeletonTable t;
    openWithNames(t, {"A", "B"});
    t.first();
    t.Edit();
    t.setText("HAZARDFUNC", "Forensic");
    t.next();
    EXPECT_EQ(sqlValue(path(), "SELECT HAZARDFUNC FROM TAData WHERE SKELETON_ID = 1").toString(),
              "Forensic");
    t.insert();
    t.first();
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_EQ(t.displayText("SKELETON_NAME").toStdString(), "A");
}

TEST_F(SkeletonTableTest, FailingBeforeScrollStopsTheMove)
{
    SkeletonTable t;
    openWithNames(t, {"A", "B"});
    t.first();
    // The exception passes out through next before the cursor has moved, so the record number
    // stays 0 and the after handler is not called.
    t.BeforeScroll = [] { throw ETableError("refused"); };
    int after = 0;
    t.AfterScroll = [&] { ++after; };
    EXPECT_EQ(errorOf([&] { t.next(); }), "refused");
    EXPECT_EQ(t.recNo(), 0);
    EXPECT_EQ(after, 0);
}

TEST_F(SkeletonTableTest, EditOnAnEmptyTableStartsOneInsert)
{
    SkeletonTable t;
    t.setDatabase(path());
    t.open();
    Events ev;
    ev.watch(t, true);
    // The before handler calls Edit itself while the table is still empty. That inner call must
    // not start a second insert, so one record, ID 1 and a single pair of log entries are
    // expected.
    t.Edit();
    EXPECT_EQ(t.state(), DataSetState::Insert);
    EXPECT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.value("SKELETON_ID").toInt(), 1);
    EXPECT_EQ(ev.log, (std::vector<std::string>{"before ", "after "}));
    t.setText("SKELETON_NAME", "First");
    // The handler's Edit leaves the running insert alone and its Post stores "First"; the second
    // record is not in the file yet, so the query sees one row.
    t.insert(); // posts the first through the handler
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_EQ(sqlValue(path(), "SELECT SKELETON_NAME FROM TAData").toString(), "First");
    // The opposite of a move without a handler, where an untouched insert is dropped.
    t.first(); // an unchanged insert is still posted by the handler
    EXPECT_EQ(sqlValue(path(), "SELECT count(*) FROM TAData").toInt(), 2);
}

TEST_F(SkeletonTableTest, LocateByIdAndByNamePrefix)
{
    SkeletonTable t;
    openWithNames(t, {"Mary", "abel", "ABBA", "Abelard", "Zed"});
    Events ev;
    ev.watch(t, false);
    struct Case {
        const char* text;
        bool found;
        const char* current;
    };
    // The search runs from the top, ignores case and takes the first match in record order: "ab"
    // finds abel although ABBA and Abelard fit too. No match leaves the cursor where it was, and
    // an empty text matches the first record, even from Zed.
    const std::vector<Case> prefixCases = {
        {"ab", true, "abel"},       {"AB", true, "abel"},    {"abb", true, "ABBA"},
        {"abela", true, "Abelard"}, {"x", false, "Abelard"}, {"z", true, "Zed"},
        {"", true, "Mary"},
    };
    for (const Case& c : prefixCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(t.locateNamePrefix(c.text), c.found);
        EXPECT_EQ(t.displayText("SKELETON_NAME").toStdString(), c.current);
    }
    // Drops what the prefix searches logged. The cursor is on Mary now, which is why the log below
    // starts with her.
    ev.log.clear();
    EXPECT_TRUE(t.LocateId(4));
    EXPECT_EQ(t.displayText("SKELETON_NAME").toStdString(), "Abelard");
    EXPECT_FALSE(t.LocateId(99));
    EXPECT_EQ(t.displayText("SKELETON_NAME").toStdString(), "Abelard");
    EXPECT_TRUE(t.LocateId(2));
    EXPECT_EQ(t.FieldAsText("Skeleton_Name"), "abel");
    // The failed search for 99 adds no entries: the handlers run only when a record is found.
    EXPECT_EQ(ev.log, (std::vector<std::string>{"before Mary", "after Abelard", "before Abelard",
                                                "after abel"}));
}

TEST_F(SkeletonTableTest, ColumnNamesIgnoreCase)
{
    SkeletonTable t;
    openWithNames(t, {"A"});
    t.Edit();
    t.setText("Sex", "Male");
    EXPECT_EQ(t.displayText("sex").toStdString(), "Male");
    EXPECT_EQ(t.FieldAsText("SEX"), "Male");
    t.SetFieldReal("Res_All_Max_LIKELIHOOD", 37.2);
    EXPECT_EQ(t.value("RES_ALL_MAX_LIKELIHOOD").toDouble(), 37.2);
    // Indexes start at 0, so 107 is the last of the 108 fields.
    EXPECT_EQ(t.fieldIndex("res_cra_chi2_p"), 107);
    EXPECT_EQ(errorOf([&] { t.value("RES_FOO_CHI2"); }),
              "Field 'RES_FOO_CHI2' not found in table TAData");
    // The error repeats the name as the caller spelled it, not in capitals.
    EXPECT_THAT(errorOf([&] { t.FieldAsInteger("Res_Other_DEGFREE"); }),
                HasSubstr("'Res_Other_DEGFREE'"));
}

TEST_F(SkeletonTableTest, NullsReadAsZeroOrEmptyAndEmptyTextClears)
{
    SkeletonTable t;
    openWithNames(t, {"A"});
    // A null reads as an invalid QVariant, while FieldAsInteger turns it into 0; FieldIsNull is
    // needed to tell it from a stored 0.
    EXPECT_FALSE(t.value("DATA_PUB_RELIEF_R_LOW").isValid());
    EXPECT_TRUE(t.FieldIsNull("DATA_PUB_RELIEF_R_LOW"));
    EXPECT_EQ(t.FieldAsInteger("DATA_PUB_RELIEF_R_LOW"), 0);
    EXPECT_EQ(t.FieldAsText("RACE"), "");
    t.Edit();
    t.SetFieldText("RES_ALL_CHI2", "2.5");
    // A typed 0 is a value and must not be saved as null; typeof in the query below would answer
    // "null" if it were.
    t.SetFieldInteger("DATA_PUB_RELIEF_R_LOW", 0);
    t.SetFieldText("SEX", "Male");
    t.Post();
    EXPECT_EQ(sqlValue(path(), "SELECT typeof(DATA_PUB_RELIEF_R_LOW) FROM TAData").toString(),
              "integer");
    t.Edit();
    // Empty text clears a field of any of the three types used here to null: float, text and small
    // integer.
    t.SetFieldText("RES_ALL_CHI2", "");
    t.SetFieldText("SEX", "");
    t.SetFieldText("DATA_PUB_RELIEF_R_LOW", "");
    t.Post();
    EXPECT_EQ(sqlValue(path(), "SELECT count(*) FROM TAData WHERE RES_ALL_CHI2 IS NULL AND SEX "
                               "IS NULL AND DATA_PUB_RELIEF_R_LOW IS NULL")
                  .toInt(),
              1);
    EXPECT_TRUE(t.FieldIsNull("sex"));
}

TEST_F(SkeletonTableTest, FieldTypesFollowTheDeclaredColumnTypes)
{
    SkeletonTable t;
    openWithNames(t, {});
    const std::vector<std::pair<const char*, FieldType>> cases = {
        {"SKELETON_ID", FieldType::AutoInc},
        {"SKELETON_NAME", FieldType::String},
        {"HAZARDFUNC", FieldType::String},
        {"DATA_PUB_RELIEF_R_LOW", FieldType::SmallInt},
        {"DATA_CRA_MAXILARE_UPPER", FieldType::SmallInt},
        {"RES_AUR_DEGFREE", FieldType::Integer},
        {"RES_ALL_CHI2_P", FieldType::Float},
        {"RES_ALLCOR_UPPER95P_CONF", FieldType::Float},
    };
    // The enum values are cast to int so that a failure prints readable numbers.
    for (const auto& [name, type] : cases)
        EXPECT_EQ(int(t.fieldType(name)), int(type)) << name;
    t.close();

    // A foreign file whose score columns have other types: the range editor
    // must be able to tell.
    QStringList defs;
    // Builds the usual columns but swaps three declared types: VARCHAR(10) must read as String,
    // WORD as Word and DOUBLE as Float.
    for (const SkeletonColumn& c : SkeletonColumns::all()) {
        QString type = c.sqlType;
        if (c.name == "DATA_PUB_RELIEF_R_LOW")
            type = "VARCHAR(10)";
        else if (c.name == "DATA_PUB_RELIEF_R_UPPER")
            type = "WORD";
        else if (c.name == "DATA_PUB_RELIEF_L_LOW")
            type = "DOUBLE";
        defs << QStringLiteral("\"%1\" %2").arg(c.name, type);
    }
    const QString foreign = path("foreign.db");
    sqlExec(foreign, "CREATE TABLE TAData (" + defs.join(",") + ", EXTRA TEXT)");
    SkeletonTable f;
    f.setDatabase(foreign);
    f.open();
    EXPECT_EQ(int(f.fieldType("data_pub_relief_r_low")), int(FieldType::String));
    EXPECT_EQ(int(f.fieldType("DATA_PUB_RELIEF_R_UPPER")), int(FieldType::Word));
    EXPECT_EQ(int(f.fieldType("DATA_PUB_RELIEF_L_LOW")), int(FieldType::Float));
    // An additional column does not stop the file from opening, but it is not offered as a field.
    EXPECT_FALSE(f.hasField("EXTRA"));
}

TEST_F(SkeletonTableTest, TextConversionAndDisplay)
{
    SkeletonTable t;
    openWithNames(t, {"A"});
    t.Edit();
    struct Case {
        const char* column;
        const char* text;
        const char* display; // nullptr: conversion error naming the column
    };
    // Numbers are trimmed, so " 4 " shows as 4, while a name keeps its blanks and quotes. A small
    // integer ends at 32767, so 40000 is refused like "2.5". Floats take a point and an exponent,
    // 1e3 showing as 1000, but no decimal comma and no "nan".
    const std::vector<Case> cases = {
        {"DATA_PUB_RELIEF_R_LOW", "3", "3"},
        {"DATA_PUB_RELIEF_R_LOW", " 4 ", "4"},
        {"DATA_PUB_RELIEF_R_LOW", "-1", "-1"},
        {"DATA_PUB_RELIEF_R_LOW", "abc", nullptr},
        {"DATA_PUB_RELIEF_R_LOW", "2.5", nullptr},
        {"DATA_PUB_RELIEF_R_LOW", "40000", nullptr},
        {"RES_ALL_LOW95P_CONF", "15", "15"},
        {"RES_ALL_UPPER95P_CONF", "110", "110"},
        {"RES_ALL_CHI2", "37.2", "37.2"},
        {"RES_ALL_CHI2", "1e3", "1000"},
        {"RES_ALL_CHI2", "37,2", nullptr},
        {"RES_ALL_CHI2", "nan", nullptr},
        {"RES_ALL_DEGFREE", "12", "12"},
        {"SKELETON_NAME", " Grave 7, \"north\" ", " Grave 7, \"north\" "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " <- " + c.text);
        if (c.display) {
            t.setText(c.column, c.text);
            EXPECT_EQ(t.displayText(c.column).toStdString(), c.display);
        } else {
            // A refused text must leave the table in edit state, as the cases that follow go on
            // under the same Edit.
            EXPECT_THAT(errorOf([&] { t.setText(c.column, c.text); }),
                        HasSubstr(std::string("'") + c.column + "'"));
        }
    }
    // The sum is not exactly 0.3, and the display must give enough digits to read back the same
    // double, while 37.2 below stays short.
    t.SetFieldReal("RES_ALL_CHI2", 0.1 + 0.2);
    EXPECT_EQ(t.displayText("RES_ALL_CHI2").toStdString(), "0.30000000000000004");
    t.SetFieldReal("RES_ALL_CHI2", 37.2);
    t.SetFieldReal("RES_ALL_CHI2_P", -1);
    t.SetFieldReal("RES_ALL_DEGFREE", 3.0);
    t.Post();
    EXPECT_EQ(t.displayText("RES_ALL_CHI2").toStdString(), "37.2");
    EXPECT_EQ(t.displayText("RES_ALL_CHI2_P").toStdString(), "-1");
    EXPECT_EQ(t.FieldAsInteger("RES_ALL_DEGFREE"), 3);
    // Edit comes first so that the error is about the ID column and not about the table's state.
    EXPECT_THAT(errorOf([&] {
                    t.Edit();
                    t.setValue("SKELETON_ID", 7);
                }),
                HasSubstr("SKELETON_ID"));
}

TEST_F(SkeletonTableTest, FailedPostKeepsTheStoredRowAndTheEditState)
{
    SkeletonTable t;
    openWithNames(t, {"A"});
    t.close();
    // An AFTER trigger fires when the row has already been changed, so the abort has to undo that
    // change; the null RACE below shows that it did.
    sqlExec(path(), "CREATE TRIGGER refuse AFTER UPDATE ON TAData WHEN NEW.SEX = 'Bad' "
                    "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END");
    sqlExec(path(), "CREATE TRIGGER refuseNew BEFORE INSERT ON TAData WHEN NEW.SEX = 'Bad' "
                    "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END");
    t.open();
    t.Edit();
    t.setText("RACE", "White");
    t.setText("SEX", "Bad");
    EXPECT_THAT(errorOf([&] { t.Post(); }), HasSubstr("refused by trigger"));
    // The typed values and the edit state survive the refusal, so the user can correct one field
    // and post again.
    EXPECT_EQ(t.state(), DataSetState::Edit);
    EXPECT_EQ(t.displayText("RACE").toStdString(), "White");
    EXPECT_TRUE(sqlValue(path(), "SELECT RACE FROM TAData").isNull());
    // A move posts first, so a refused record does not let the cursor go.
    EXPECT_THAT(errorOf([&] { t.insert(); }), HasSubstr("refused by trigger"));
    // Still one record: the insert was not begun, because posting the current one failed first.
    EXPECT_EQ(t.recordCount(), 1);
    t.setText("SEX", "Male");
    t.Post();
    // In SQL, joining with a null gives null, so this text proves that both values were stored,
    // including the RACE typed before the refusal.
    EXPECT_EQ(sqlValue(path(), "SELECT RACE || SEX FROM TAData").toString(), "WhiteMale");

    t.insert();
    t.setText("SEX", "Bad");
    EXPECT_THAT(errorOf([&] { t.Post(); }), HasSubstr("refused by trigger"));
    // A refused new record stays an insert, so the next Post adds a row rather than updating one
    // that does not exist.
    EXPECT_EQ(t.state(), DataSetState::Insert);
    EXPECT_EQ(sqlValue(path(), "SELECT count(*) FROM TAData").toInt(), 1);
    t.setText("SEX", "Female");
    t.Post();
    EXPECT_EQ(sqlValue(path(), "SELECT count(*) FROM TAData").toInt(), 2);
}

TEST_F(SkeletonTableTest, ABatchIsAllOrNothing)
{
    SkeletonTable t;
    openWithNames(t, {"A"});
    t.beginBatch();
    for (const char* n : {"B", "C"}) {
        t.insert();
        t.setText("SKELETON_NAME", n);
        t.Post();
    }
    // B and C had been posted one by one, yet both go, from the file and from the table's own list
    // of records.
    t.rollbackBatch();
    EXPECT_EQ(t.recordCount(), 1);
    EXPECT_EQ(sqlValue(path(), "SELECT count(*) FROM TAData").toInt(), 1);
    t.beginBatch();
    t.insert();
    t.setText("SKELETON_NAME", "D");
    t.Post();
    t.commitBatch();
    EXPECT_EQ(sqlValue(path(), "SELECT group_concat(SKELETON_NAME) FROM TAData").toString(), "A,D");

    // Updates rolled back: both records read as before and post again as
    // before, not as records someone else changed.
    t.beginBatch();
    // Two records are changed, so the rollback has to restore more than the current one.
    for (int row : {0, 1}) {
        t.moveTo(row);
        t.Edit();
        t.setText("SKELETON_NAME", "E");
        t.Post();
    }
    t.rollbackBatch();
    t.moveTo(0);
    EXPECT_EQ(t.displayText("SKELETON_NAME").toStdString(), "A");
    // This Post succeeds only if the row version the table holds went back along with the name;
    // one left from the undone update would no longer match the file.
    t.Edit();
    t.setText("SKELETON_NAME", "F");
    t.Post();
    t.moveTo(1);
    EXPECT_EQ(t.displayText("SKELETON_NAME").toStdString(), "D");
    t.Edit();
    t.setText("SKELETON_NAME", "G");
    t.Post();
    EXPECT_EQ(sqlValue(path(), "SELECT group_concat(SKELETON_NAME) FROM TAData").toString(), "F,G");
}

// A record's inputs read as the table reads its columns, and stay as they were
// while the table moves on and writes the record.
TEST_F(SkeletonTableTest, ARecordsScoresReadAsTheTableAndStayAsTheyWere)
{
    SkeletonTable t;
    openWithNames(t, {"Grave 1", "Grave 2"});
    // Written by SQL to get values the table's own setText would change or refuse: blanks around a
    // number, a fraction in a small integer column and a text of blanks alone.
    sqlExec(path(), "UPDATE TAData SET SEX='Male', HAZARDFUNC='  ', DATA_PUB_RELIEF_R_LOW=3, "
                    "DATA_PUB_RELIEF_R_UPPER=' 4 ', DATA_CRA_PTERICA_LOW=2.6 WHERE SKELETON_ID=2");
    // The table had already loaded its rows, so it is opened again to pick up the values written
    // past it.
    t.close();
    t.open();
    t.moveTo(1);
    const RecordScores record = t.recordScores();
    EXPECT_EQ(record.SkeletonID, 2);
    EXPECT_EQ(record.Name, "Grave 2");
    EXPECT_EQ(record.Sex, "Male");
    EXPECT_EQ(record.Race, "") << "null reads as empty";
    // Compared with the table's own reading rather than a fixed text, since the point is that both
    // treat the blanks alike.
    EXPECT_EQ(record.Hazard, t.FieldAsText("HAZARDFUNC"));
    for (const std::string name : {"DATA_PUB_RELIEF_R_LOW", "DATA_PUB_RELIEF_R_UPPER",
                                   "DATA_PUB_RELIEF_L_LOW", "DATA_CRA_PTERICA_LOW"}) {
        SCOPED_TRACE(name);
        // One of these columns was not set, so a null score must also read the same in both.
        EXPECT_EQ(record.Score(name), t.FieldAsInteger(name));
    }
    EXPECT_EQ(record.Score("data_pub_relief_r_upper"), 4) << "names ignore case";
    // The stored 2.6 is rounded to 3, not cut down to 2.
    EXPECT_EQ(record.Score("DATA_CRA_PTERICA_LOW"), 3);
    // 16 groups of four columns and 5 groups of two make 64 + 10 = 74.
    EXPECT_EQ(record.Scores.size(), std::size_t(16 * 4 + 5 * 2)) << "every score column";
    EXPECT_THAT(errorOf([&] { record.Score("NO_SUCH_COLUMN"); }),
                HasSubstr("Field 'NO_SUCH_COLUMN' not found"));

    t.Edit();
    t.setText("SEX", "Female");
    t.Post();
    t.moveTo(0);
    // The scores are a copy: neither the posted "Female" nor the move to the first record reaches
    // them.
    EXPECT_EQ(record.Sex, "Male");
    EXPECT_EQ(record.Name, "Grave 2");
}

TEST_F(SkeletonTableTest, InsertAfterAnotherProgramAddedRecordsTakesAFreshId)
{
    SkeletonTable window;
    openWithNames(window, {"A"});
    SkeletonTable other;
    other.setDatabase(path());
    other.open();
    other.insert();
    other.setText("SKELETON_NAME", "From elsewhere");
    other.Post();
    // This table last saw ID 1, but the other one has since stored ID 2. Counting on from its own
    // records would give 2 again, so the number has to come from the file.
    window.insert();
    window.setText("SKELETON_NAME", "B");
    window.Post();
    // Read after Post, when the record has the ID it is stored under.
    EXPECT_EQ(window.value("SKELETON_ID").toInt(), 3);
    EXPECT_EQ(sqlValue(path(), "SELECT group_concat(SKELETON_ID || SKELETON_NAME) FROM TAData")
                  .toString(),
              "1A,2From elsewhere,3B");
}

} // namespace vetra

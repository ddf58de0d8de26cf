// The table's behaviour that must be the same on a file and on a server: one
// table of cases, run on both stores.

#include "SkeletonColumns.h"
#include "SkeletonTable.h"
#include "StoreErrors.h"
#include "TestStores.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include <unistd.h>

namespace vetra
{

using ::testing::HasSubstr;
using ::testing::Not;

namespace
{

// Returns the message of the ETableError that f throws. Without one it returns a fixed text that
// no expected message contains, so a missing error shows up as a readable mismatch. An exception
// of another type passes through and fails the test by itself.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ETableError& e) {
        return e.what();
    }
    return "(no error)";
}

std::string text(const SkeletonTable& t, const char* field)
{
    return t.displayText(field).toStdString();
}

// GoogleTest builds a new fixture for each test and each store kind, so no rows or ids carry over
// from one case to the next. That is why tests can name ids such as 1 or 3 outright.
class StoreBackendTest : public ::testing::TestWithParam<StoreKind>
{
protected:
    StoreBackendTest() : store(GetParam()) {}
    void SetUp() override { REQUIRE_STORE(store); }

    void open(SkeletonTable& t) const
    {
        t.setDatabase(store.url());
        t.open();
    }
    // Posts one record per name and leaves the table on the last one, so a caller can read the id
    // just given from SKELETON_ID.
    void addNames(SkeletonTable& t, const QStringList& names) const
    {
        for (const QString& n : names) {
            t.insert();
            t.setText("SKELETON_NAME", n);
            t.Post();
        }
    }
    // Reads through the test store instead of the table under test, so it shows what was really
    // written and not what a SkeletonTable still holds in memory. A null column comes back as "",
    // the same as an empty text.
    QString stored(const QString& column, int id) const
    {
        return store
            .value(QStringLiteral("SELECT \"%1\" FROM \"TAData\" WHERE \"SKELETON_ID\" = %2")
                       .arg(column)
                       .arg(id))
            .toString();
    }
    // The table as today's version of the program writes it: no row version.
    QString tableWithout(const QString& missing) const
    {
        QString sql = SkeletonColumns::createTableSql(store.kind() == StoreKind::Server);
        // Relies on ROW_VERSION being the last column: everything from its leading comma on is
        // cut, and the closing bracket is put back.
        const int version = sql.lastIndexOf(QStringLiteral(", \"ROW_VERSION\""));
        sql = sql.left(version) + QLatin1Char(')');
        if (!missing.isEmpty()) {
            // The quotes keep the search from hitting a longer name that contains this one. The
            // cut runs from the name through the comma after it, so the comma before it still
            // separates the neighbours: A, RACE, B becomes A, B. The column must therefore not be
            // the last one, and its definition must hold no comma.
            const int at = sql.indexOf(QLatin1Char('"') + missing + QLatin1Char('"'));
            const int end = sql.indexOf(QLatin1Char(','), at);
            sql.remove(at, end - at + 1);
        }
        return sql;
    }

    TestStore store;
};

TEST_P(StoreBackendTest, TheStoreAssignsIdsThatAreNeverReused)
{
    {
        SkeletonTable t;
        open(t);
        EXPECT_EQ(t.recordCount(), 0);
        EXPECT_EQ(t.fieldNames().size(), 108);
        addNames(t, {"A", "B", "C"});
        EXPECT_EQ(t.value("SKELETON_ID").toInt(), 3);
    }
    // Removes the highest id while no table object is alive. The highest id left is 2, so
    // numbering by "highest plus one" would hand out 3 again.
    store.exec("DELETE FROM \"TAData\" WHERE \"SKELETON_ID\" = 3");
    SkeletonTable t;
    open(t);
    EXPECT_EQ(t.recordCount(), 2);
    addNames(t, {"D"});
    // Only reuse is ruled out; a store may skip numbers, so 4 is a lower bound and not the exact
    // id.
    EXPECT_GE(t.value("SKELETON_ID").toInt(), 4);
    EXPECT_EQ(stored("SKELETON_NAME", t.value("SKELETON_ID").toInt()).toStdString(), "D");
    EXPECT_EQ(store.value("SELECT count(*) FROM \"TAData\"").toInt(), 3);
}

TEST_P(StoreBackendTest, ValuesComeBackBitForBit)
{
    // Values that a detour through text or a narrower type would spoil: 0.1 + 0.2 needs 17
    // significant digits, 1e-300 is far below the range of a float, and 110 is a whole number that
    // must still come back as the same double.
    const double reals[] = {37.2, 0.1 + 0.2, 1e-300, -2.5e17, 110};
    {
        SkeletonTable t;
        open(t);
        t.insert();
        t.setText("SKELETON_NAME", "Grave 3, \"north\"\nline two");
        t.setText("DATA_PUB_RELIEF_R_LOW", "-1");
        t.setValue("RES_ALL_DEGFREE", 7);
        int i = 0;
        for (const char* c : {"RES_ALL_MAX_LIKELIHOOD", "RES_ALL_STD_ERROR", "RES_ALL_CHI2",
                              "RES_PUB_CHI2_P", "RES_CRA_LOW95P_CONF"})
            t.setValue(c, reals[i++]);
        t.Post();
    }
    SkeletonTable t;
    open(t);
    EXPECT_EQ(text(t, "SKELETON_NAME"), "Grave 3, \"north\"\nline two");
    EXPECT_EQ(t.value("DATA_PUB_RELIEF_R_LOW").toInt(), -1);
    // This field was never set, so it must come back as no value at all, distinct from the -1
    // stored in its neighbour.
    EXPECT_FALSE(t.value("DATA_PUB_RELIEF_R_UPPER").isValid());
    EXPECT_EQ(t.value("RES_ALL_DEGFREE").toInt(), 7);
    int i = 0;
    for (const char* c : {"RES_ALL_MAX_LIKELIHOOD", "RES_ALL_STD_ERROR", "RES_ALL_CHI2",
                          "RES_PUB_CHI2_P", "RES_CRA_LOW95P_CONF"}) {
        SCOPED_TRACE(c);
        const double v = t.value(c).toDouble();
        // Compares the bytes, with no tolerance. The index moves on inside the macro, which
        // evaluates its arguments once, so this column list must keep the order of the one used
        // for writing.
        EXPECT_EQ(std::memcmp(&v, &reals[i++], sizeof v), 0) << v;
    }
}

// Two people on the same record: the second post is refused, nothing of
// the first is lost, and the second keeps the own change to post again or drop.
TEST_P(StoreBackendTest, ASecondPostOnTheSameRecordIsRefused)
{
    SkeletonTable first, second;
    open(first);
    addNames(first, {"Grave 7"});
    // Opened only after the name is posted, so both tables start from the same stored state of
    // record 1.
    open(second);
    first.first();
    second.first();
    first.Edit();
    first.setText("SEX", "Male");
    second.Edit();
    second.setText("RACE", "Black");
    first.Post();

    try {
        second.Post();
        ADD_FAILURE() << "the second post was accepted";
    } catch (const ERecordChanged& e) {
        EXPECT_THAT(e.what(), HasSubstr("record 1 (Grave 7)"));
        EXPECT_THAT(e.what(), HasSubstr("someone else changed it since it was shown"));
    }
    // A refused post does not end the edit. The table has reread the row and laid its own changed
    // field over it, so the user sees both changes together before deciding.
    EXPECT_EQ(second.state(), DataSetState::Edit);
    EXPECT_EQ(text(second, "RACE"), "Black"); // the own change, still on screen
    EXPECT_EQ(text(second, "SEX"), "Male");   // the other one, now shown
    EXPECT_EQ(stored("SEX", 1).toStdString(), "Male");
    EXPECT_EQ(stored("RACE", 1).toStdString(), "");

    // Nothing is edited in between: the refusal brought the table up to date with the stored row,
    // so the same post now goes through and keeps the other person's SEX.
    second.Post(); // re-applied on purpose
    EXPECT_EQ(stored("RACE", 1).toStdString(), "Black");
    EXPECT_EQ(stored("SEX", 1).toStdString(), "Male");

    // Discarding instead: the stored record comes back.
    first.Edit();
    // What this table holds dates from its own post, before RACE was stored by the second one, so
    // now it is the one out of date.
    first.setText("HAZARDFUNC", "Forensic");
    EXPECT_THROW(first.Post(), ERecordChanged);
    first.cancel();
    EXPECT_EQ(text(first, "HAZARDFUNC"), "");
    // Cancelling shows the row as stored now, including the RACE this table had never read before,
    // and not the older copy from before the edit.
    EXPECT_EQ(text(first, "RACE"), "Black");
    EXPECT_EQ(stored("HAZARDFUNC", 1).toStdString(), "");
}

// An administrator's UPDATE that leaves the row's version alone, between
// Vetra's read and its post: the post is refused all the same. A table made
// before the store kept versions by itself gets that at its first write, not
// when it is only read.
TEST_P(StoreBackendTest, AnOutsideUpdateBetweenReadAndPostIsNoticed)
{
    struct Case {
        const char* name;
        bool madeBefore; // the table exists without the store's version keeping
    };
    for (const Case c : {Case{"new table", false}, Case{"table made before", true}}) {
        SCOPED_TRACE(c.name);
        // Both cases share one store, so the second has to clear away the table of the first. On
        // the first pass there may be none yet, hence IF EXISTS.
        store.exec("DROP TABLE IF EXISTS \"TAData\"");
        if (c.madeBefore) {
            store.exec(tableWithout({}));
            // Gives the rows a version column but nothing that raises it, which is the state of a
            // table made before the store kept versions by itself.
            store.exec("ALTER TABLE \"TAData\" ADD COLUMN \"ROW_VERSION\" INTEGER NOT NULL "
                       "DEFAULT 0");
            store.exec("INSERT INTO \"TAData\" (\"SKELETON_ID\", \"SKELETON_NAME\") VALUES (2, "
                       "'Grave 2')");
            SkeletonTable reader;
            open(reader);
            EXPECT_EQ(reader.recordCount(), 1);
            reader.close();
            // Asks the store's own catalogue for triggers after a mere open and close. On the
            // server, internal triggers are left out because PostgreSQL creates those itself for
            // constraints.
            const QString triggers =
                store.kind() == StoreKind::File
                    ? "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND "
                      "tbl_name = 'TAData'"
                    : "SELECT count(*) FROM pg_trigger WHERE NOT tgisinternal AND tgrelid = "
                      "to_regclass('\"TAData\"')";
            EXPECT_EQ(store.value(triggers).toInt(), 0) << "a read changed the table";
        }
        SkeletonTable t;
        open(t);
        if (!c.madeBefore) {
            addNames(t, {"Grave 1", "Grave 2"});
        } else { // its first write
            // This write has to come before the edit being tested: it is what makes the store
            // start keeping versions, and without that the outside UPDATE below would leave the
            // version as it was.
            ASSERT_TRUE(t.LocateId(2));
            t.Edit();
            t.setText("HAZARDFUNC", "Forensic");
            t.Post();
        }
        ASSERT_TRUE(t.LocateId(2));
        t.Edit();
        t.setText("SEX", "Male");
        t.setText("RACE", "White");
        // Changes the same column as the pending edit, so an unguarded post would silently replace
        // Female with Male.
        store.exec("UPDATE \"TAData\" SET \"SEX\" = 'Female' WHERE \"SKELETON_ID\" = 2");
        EXPECT_THROW(t.Post(), ERecordChanged);
        EXPECT_EQ(stored("SEX", 2).toStdString(), "Female");
        EXPECT_EQ(stored("RACE", 2).toStdString(), "");
        EXPECT_EQ(text(t, "SEX"), "Male"); // the own change, still on screen
        t.Post();                          // posted again on purpose, now over the change seen
        EXPECT_EQ(stored("SEX", 2).toStdString(), "Male");
        EXPECT_EQ(stored("RACE", 2).toStdString(), "White");
    }
}

TEST_P(StoreBackendTest, ATableWrittenBeforeRowVersionsIsReadAndGuarded)
{
    store.exec(tableWithout({}));
    store.exec("INSERT INTO \"TAData\" (\"SKELETON_ID\", \"SKELETON_NAME\", \"SEX\") VALUES (5, "
               "'Old', 'Female')");
    SkeletonTable first, second;
    open(first);
    // Both tables read the row before either writes, so the second one's copy is out of date as
    // soon as the first has posted.
    open(second);
    EXPECT_EQ(first.recordCount(), 1);
    EXPECT_EQ(text(first, "SEX"), "Female");
    first.Edit();
    first.setText("SEX", "Male");
    second.Edit();
    second.setText("RACE", "White");
    first.Post();
    EXPECT_THROW(second.Post(), ERecordChanged);
    EXPECT_EQ(stored("SEX", 5).toStdString(), "Male");
    EXPECT_EQ(stored("RACE", 5).toStdString(), "");
}

TEST_P(StoreBackendTest, ATableMissingAColumnIsRefusedAndLeftAsItIs)
{
    store.exec(tableWithout("RACE"));
    SkeletonTable t;
    t.setDatabase(store.url());
    // Only the open is wrapped, so the message can come from nowhere else.
    const std::string message = errorOf([&] { t.open(); });
    EXPECT_THAT(message, HasSubstr("Column RACE is missing from table TAData"));
    EXPECT_FALSE(t.isActive());
    const QString columns =
        store.kind() == StoreKind::File
            ? "SELECT count(*) FROM pragma_table_info('TAData')"
            : "SELECT count(*) FROM information_schema.columns WHERE table_name = 'TAData'";
    // The full table has 108 columns besides ROW_VERSION; without RACE that leaves 107. A refused
    // open that had already added the version column would show 108 here.
    EXPECT_EQ(store.value(columns).toInt(), 107); // no row version added either
}

TEST_P(StoreBackendTest, ARolledBackBatchLeavesNothing)
{
    SkeletonTable t;
    open(t);
    addNames(t, {"Kept"});
    // "Kept" is posted before the batch starts and so must survive it. Afterwards both the rows in
    // memory and those in the store are counted, since the rollback has to undo both.
    t.beginBatch();
    addNames(t, {"X", "Y"});
    t.rollbackBatch();
    EXPECT_EQ(t.recordCount(), 1);
    EXPECT_EQ(store.value("SELECT count(*) FROM \"TAData\"").toInt(), 1);
}

// A batch over a large table holds a window of its rows: read in id order
// from an id on, posted to under the usual rule, let go of when done.
TEST_P(StoreBackendTest, RowsReadOnDemandAreAWindowOnTheTable)
{
    {
        SkeletonTable t;
        open(t);
        addNames(t, {"A", "B", "C", "D", "E"});
    }
    // Leaves a gap in the ids, so the calls below show that a start id need not exist and that
    // rows are counted, not ids.
    store.exec("DELETE FROM \"TAData\" WHERE \"SKELETON_ID\" = 3");
    SkeletonTable t;
    t.setDatabase(store.url());
    // Set before opening, so that open reads no rows: the table is active but empty, and already
    // at its end.
    t.setRowsOnDemand(true);
    t.open();
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_TRUE(t.eof());
    // The smallest int as the lower bound asks for every stored id, without reading any rows into
    // the window.
    EXPECT_EQ(t.storedIds(std::numeric_limits<int>::min()), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(t.storedIds(3), (std::vector<int>{4, 5}));

    // The start id is included and the second argument is a number of rows: from 2 on, two rows
    // are 2 and 4, because 3 is gone.
    EXPECT_EQ(t.readRows(2, 2), 2);
    EXPECT_EQ(t.valueAt(0, "SKELETON_NAME").toString(), "B");
    EXPECT_EQ(t.valueAt(1, "SKELETON_NAME").toString(), "D");
    ASSERT_TRUE(t.LocateId(4));
    t.Edit();
    t.setText("SKELETON_NAME", "D2");
    t.Post();
    EXPECT_EQ(stored("SKELETON_NAME", 4).toStdString(), "D2");
    // The window holds row 2 as it was read, so a change made behind it must be noticed at the
    // post just as in a fully loaded table.
    store.exec("UPDATE \"TAData\" SET \"SKELETON_NAME\" = 'B2' WHERE \"SKELETON_ID\" = 2");
    ASSERT_TRUE(t.LocateId(2));
    t.Edit();
    t.setText("SKELETON_NAME", "mine");
    EXPECT_THROW(t.Post(), ERecordChanged);
    t.cancel();

    // Only rows above those held are read; rows let go of are gone from the window.
    EXPECT_EQ(t.readRows(0, 10), 1);
    // Rows 2 and 4 were held, so although the read asked from 0, only 5 was added, at index 2. Row
    // 1 lies below the window and stays out.
    EXPECT_EQ(t.valueAt(2, "SKELETON_NAME").toString(), "E");
    // The bound is included: 2 and 4 go and 5 stays. The result is the number of rows dropped from
    // memory; the stored rows are not touched.
    EXPECT_EQ(t.forgetRowsThrough(4), 2);
    EXPECT_EQ(t.recordCount(), 1);
    EXPECT_FALSE(t.LocateId(2));
    EXPECT_TRUE(t.LocateId(5));
    EXPECT_EQ(t.readRows(6, 10), 0);
    EXPECT_EQ(t.forgetRowsThrough(5), 1);
    EXPECT_TRUE(t.eof());
    // A new record gets an id above every id given.
    addNames(t, {"F"});
    // The window was empty when this record was added, so its id can't be derived from the rows
    // held. It has to come from the store, where 5 was the highest.
    EXPECT_EQ(t.value("SKELETON_ID").toInt(), 6);
}

TEST_P(StoreBackendTest, CopiedRecordsKeepTheirIdsAndNewOnesComeAfter)
{
    SkeletonTable t;
    open(t);
    t.beginBatch();
    // Posted in descending order on purpose, so the checks below show that rows are kept in id
    // order and not in the order they were posted.
    for (int id : {10, 4}) {
        t.insertCopy(id);
        t.setText("SKELETON_NAME", QStringLiteral("copy %1").arg(id));
        t.Post();
    }
    t.commitBatch();
    EXPECT_EQ(t.valueAt(0, "SKELETON_ID").toInt(), 4);
    EXPECT_EQ(t.valueAt(1, "SKELETON_ID").toInt(), 10);
    addNames(t, {"new"});
    // An insert that brings its own id does not advance a PostgreSQL sequence, so the numbering
    // has to be moved past the highest copied id; otherwise a later new record would run into 10.
    EXPECT_GT(t.value("SKELETON_ID").toInt(), 10);
    EXPECT_EQ(stored("SKELETON_NAME", 4).toStdString(), "copy 4");
    // A copy onto an id that is taken fails and writes nothing.
    t.insertCopy(10);
    // The clash appears at the post, not at insertCopy, and leaves the record pending, so it is
    // cancelled before the rows are counted: 4, 10 and the new one.
    EXPECT_THAT(errorOf([&] { t.Post(); }), HasSubstr("Cannot post record 10"));
    t.cancel();
    EXPECT_EQ(store.value("SELECT count(*) FROM \"TAData\"").toInt(), 3);
}

// Another writer holds the table for a moment: the post waits instead of failing.
TEST_P(StoreBackendTest, APostWaitsForAnotherWriter)
{
    SkeletonTable t;
    open(t);
    addNames(t, {"A"});
    // Set by the other thread only after its UPDATE has run, so the main thread does not start its
    // post before the lock is held.
    std::atomic<bool> holding{false};
    std::thread other([&] {
        const QString name = QStringLiteral("holder");
        {
            // Qt wants a connection used in the thread that created it, so it is opened here. The
            // block ends its life, and that of the query, before removeDatabase, which must not
            // find the connection in use.
            QSqlDatabase db;
            if (store.kind() == StoreKind::File) {
                db = QSqlDatabase::addDatabase("QSQLITE", name);
                db.setDatabaseName(store.url());
            } else {
                db = QSqlDatabase::addDatabase("QPSQL", name);
                db.setHostName(testServerSocket());
                db.setUserName(testServerUser());
                // Takes the database name out of the url: what follows the third slash, up to the
                // question mark that starts the options.
                db.setDatabaseName(store.url().section('/', 3).section('?', 0, 0));
            }
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            QSqlQuery q(db);
            // BEGIN IMMEDIATE takes SQLite's write lock at once. On the server a plain BEGIN is
            // enough, because the UPDATE locks the rows until the transaction ends.
            EXPECT_TRUE(q.exec(store.kind() == StoreKind::File ? "BEGIN IMMEDIATE" : "BEGIN"));
            EXPECT_TRUE(q.exec("UPDATE \"TAData\" SET \"SEX\" = 'Female'"));
            holding = true;
            QThread::msleep(1500);
            // Rolling back leaves the row as the main thread read it. A commit would have changed
            // it, and the waiting post would be refused as out of date instead of going through.
            EXPECT_TRUE(q.exec("ROLLBACK"));
            q.finish();
        }
        QSqlDatabase::removeDatabase(name);
    });
    while (!holding)
        QThread::msleep(10);
    const auto start = std::chrono::steady_clock::now();
    t.Edit();
    t.setText("RACE", "White");
    t.Post();
    other.join();
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(stored("RACE", 1).toStdString(), "White");
}

// Registers every TEST_P above once per store kind; the last argument puts the kind into the
// test's name, so a failure tells which store it came from.
INSTANTIATE_TEST_SUITE_P(Stores, StoreBackendTest,
                         ::testing::Values(StoreKind::File, StoreKind::Server),
                         [](const auto& info) { return storeKindName(info.param); });

// The server asks for a password: the table says so, and opens once given it.
TEST(ServerStoreTest, APasswordIsAskedForAndNeverRepeated)
{
    TestStore store(StoreKind::Server);
    REQUIRE_STORE(store);
    {
        // Opening as the owner makes the tables, so that the grants below have something to refer
        // to.
        SkeletonTable owner;
        owner.setDatabase(store.url());
        owner.open();
    }
    // The role owns nothing here, so it needs rights on the table, on the history table and on the
    // sequences that new ids are drawn from.
    store.exec("GRANT ALL ON \"TAData\" TO vetra_pw");
    store.exec("GRANT SELECT, INSERT ON \"TAData_History\" TO vetra_pw");
    store.exec("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO vetra_pw");
    SkeletonTable t;
    t.setDatabase(store.urlAs("vetra_pw"));
    EXPECT_THROW(t.open(), EPasswordRequired);
    // The same table object is used for all three attempts, so a failed open must leave it able to
    // take another password and try again.
    t.setPassword("not-the-password");
    try {
        t.open();
        ADD_FAILURE() << "opened with a wrong password";
    } catch (const EPasswordRequired& e) {
        // The message may end up on screen or in a log, so it names the url that was tried but
        // must not contain the password.
        EXPECT_THAT(e.what(), Not(HasSubstr("not-the-password")));
        EXPECT_THAT(e.what(), HasSubstr(store.urlAs("vetra_pw").toStdString()));
    }
    t.setPassword("vetra-test-password");
    t.open();
    EXPECT_TRUE(t.isActive());
    t.insert();
    t.setText("SKELETON_NAME", "by the lab");
    t.Post();
    // The owner only opened the table, so the one row is the one posted under the password role.
    EXPECT_EQ(store.value("SELECT count(*) FROM \"TAData\"").toInt(), 1);
}

// One role per examiner, all in the lab's group role that owns the database:
// the examiner who happens to open it first makes the table, and every other
// examiner reads and writes it.
TEST(ServerStoreTest, ExaminersOfOneLabShareTheTableWhoeverMadeIt)
{
    TestStore store(StoreKind::Server);
    REQUIRE_STORE(store);
    // Roles belong to the whole server and not to one database, so the process id keeps test runs
    // going on at the same time from colliding.
    const QString suffix = QString::number(getpid());
    const QString lab = "vetra_lab_" + suffix, ann = "vetra_ann_" + suffix,
                  ben = "vetra_ben_" + suffix;
    const QString database = store.value("SELECT current_database()").toString();
    store.exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(lab));
    store.exec(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE %2").arg(ann, lab));
    store.exec(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE %2").arg(ben, lab));
    // The group owns the database, and both examiners inherit its rights as members; neither gets
    // any rights of their own.
    store.exec(QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(database, lab));
    {
        SkeletonTable first;
        first.setDatabase(store.urlAs(ann));
        first.open();
        first.insert();
        first.setText("SKELETON_NAME", "by Ann");
        first.Post();
    }
    // The table was made over Ann's connection but must belong to the group. If it were Ann's own,
    // Ben would have no rights on it without a grant.
    EXPECT_EQ(store.value("SELECT tableowner FROM pg_tables WHERE tablename = 'TAData'").toString(),
              lab);
    // A sequence has an owner of its own, and Ben's insert needs rights on it to draw an id.
    EXPECT_EQ(store.value("SELECT pg_get_userbyid(relowner) FROM pg_class WHERE relkind = 'S'")
                  .toString(),
              lab);
    {
        SkeletonTable second;
        second.setDatabase(store.urlAs(ben));
        second.open();
        EXPECT_EQ(second.recordCount(), 1);
        second.insert();
        second.setText("SKELETON_NAME", "by Ben");
        second.Post();
        second.first();
        second.Edit();
        second.setText("SEX", "Male");
        second.Post();
    }
    // Puts both records into one string in id order, each as name/sex. Ben's own record has no
    // SEX; without coalesce its whole item would be null and string_agg would leave it out.
    EXPECT_EQ(store
                  .value("SELECT string_agg(\"SKELETON_NAME\" || '/' || coalesce(\"SEX\", ''), "
                         "',' ORDER BY \"SKELETON_ID\") FROM \"TAData\"")
                  .toString()
                  .toStdString(),
              "by Ann/Male,by Ben/");
    // Roles are the cluster's: they go with the test.
    store.exec(QStringLiteral("DROP OWNED BY %1, %2, %3 CASCADE").arg(lab, ann, ben));
    // DROP OWNED does not remove a database, and a role that still owns one can't be dropped, so
    // the ownership has to be handed back before DROP ROLE.
    store.exec(QStringLiteral("ALTER DATABASE %1 OWNER TO CURRENT_USER").arg(database));
    store.exec(QStringLiteral("DROP ROLE %1, %2, %3").arg(ann, ben, lab));
}

} // namespace

} // namespace vetra

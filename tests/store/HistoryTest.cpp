// The history of the records on both stores: where it starts, the row each
// change leaves in the change's own transaction, none for a change rolled back
// or refused, and a store that refuses to alter it through its own tools.

#include "SkeletonColumns.h"
#include "SkeletonTable.h"
#include "StoreErrors.h"
#include "TestStores.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>

#include <gmock/gmock.h>

#include <unistd.h>

namespace vetra
{

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{

// What Qt warns of while a test listens.
QStringList* heardWarnings = nullptr;
void hearWarning(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (heardWarnings)
        heardWarnings->append(text);
}

struct ToolRun {
    int status = -1;
    QString output; // stdout and stderr
};

class HistoryTest : public ::testing::TestWithParam<StoreKind>
{
protected:
    HistoryTest() : store(GetParam()) {}
    void SetUp() override { REQUIRE_STORE(store); }
    bool server() const { return store.kind() == StoreKind::Server; }

    void open(SkeletonTable& t, bool readOnly = false) const
    {
        t.setDatabase(store.url());
        t.setReadOnly(readOnly);
        t.open();
    }
    int addRecord(SkeletonTable& t, const QString& name, const QString& sex) const
    {
        t.insert();
        t.setText("SKELETON_NAME", name);
        t.setText("SEX", sex);
        t.Post();
        return t.value("SKELETON_ID").toInt();
    }
    std::vector<QString> events(SkeletonTable& t, qint64 id = 0) const
    {
        std::vector<QString> list;
        for (const HistoryEntry& e : t.history(id))
            list.push_back(e.event);
        return list;
    }
    qint64 historyRows() const
    {
        return store.value(QStringLiteral("SELECT count(*) FROM \"TAData_History\"")).toLongLong();
    }
    // One statement through the store's own command-line tool.
    ToolRun tool(const QString& sql) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (server()) {
            const QUrl url(store.url());
            p.start(QStringLiteral("psql"),
                    {"-X", "-v", "ON_ERROR_STOP=1", "-h", testServerSocket(), "-U",
                     testServerUser(), "-d", url.path().mid(1), "-c", sql});
        } else {
            p.start(QStringLiteral("sqlite3"), {store.url(), sql});
        }
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitCode(), QString::fromUtf8(p.readAll())};
    }

    TestStore store;
};

// A store written before the history (made here by hand) gets it on its first
// writable open, one "history starts here" row per record with its values; a
// read-only open leaves it without.
TEST_P(HistoryTest, AStoreWithoutHistoryGetsItOnItsFirstWritableOpen)
{
    store.exec(SkeletonColumns::createTableSql(server()));
    store.exec(QStringLiteral("INSERT INTO \"TAData\" (\"SKELETON_NAME\", \"SEX\", "
                              "\"DATA_PUB_RELIEF_R_LOW\") VALUES ('Old one', 'Male', 3)"));
    store.exec(QStringLiteral("INSERT INTO \"TAData\" (\"SKELETON_NAME\") VALUES ('Old two')"));
    const QByteArray before = server() ? QByteArray() : [&] {
        QFile f(store.url());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    {
        SkeletonTable reader;
        open(reader, true);
        EXPECT_FALSE(reader.hasHistory());
        EXPECT_TRUE(reader.history().empty());
        EXPECT_EQ(reader.recordCount(), 2);
    }
    if (!server()) {
        QFile f(store.url());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before) << "a read-only open wrote the file";
    }

    SkeletonTable t;
    open(t);
    ASSERT_TRUE(t.hasHistory());
    const std::vector<HistoryEntry> rows = t.history();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].event, HistoryEvent::Start);
    EXPECT_EQ(rows[0].skeletonId, 1);
    EXPECT_EQ(rows[1].skeletonId, 2);
    const QJsonObject values = rows[0].detailsObject().value("values").toObject();
    EXPECT_EQ(values.value("SKELETON_NAME").toString(), "Old one");
    EXPECT_EQ(values.value("DATA_PUB_RELIEF_R_LOW").toString(), "3");
    EXPECT_FALSE(values.contains("RACE"));
    EXPECT_EQ(rows[0].previousHash, "");
    EXPECT_EQ(rows[0].hash, RecordHistory::hashOf(rows[0]));
    EXPECT_FALSE(rows[0].who.isEmpty());
    EXPECT_THAT(rows[0].program.toStdString(), HasSubstr(" "));
    EXPECT_TRUE(rows[0].time.endsWith('Z')) << rows[0].time.toStdString();

    // Opened again, nothing is started twice.
    t.close();
    open(t);
    EXPECT_EQ(t.history().size(), 2u);
}

// A table of more records than are read at a time starts every record's
// history once, none left out or doubled where one read ends.
TEST_P(HistoryTest, ABigTableStartsEachRecordsHistoryOnce)
{
    constexpr int count = 2345;
    store.exec(SkeletonColumns::createTableSql(server()));
    store.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < %1) INSERT INTO \"TAData\" (\"SKELETON_NAME\") "
                              "SELECT 'Old ' || i FROM n")
                   .arg(count));
    SkeletonTable t;
    open(t);
    const std::vector<HistoryEntry> rows = t.history();
    ASSERT_EQ(rows.size(), size_t(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(rows[size_t(i)].skeletonId, i + 1);
        EXPECT_EQ(rows[size_t(i)].event, HistoryEvent::Start);
    }
    EXPECT_EQ(rows.back().detailsObject().value("values").toObject().value("SKELETON_NAME"),
              QStringLiteral("Old %1").arg(count));
}

// Every kind of change leaves its row, chained to the record's row before;
// a deletion keeps the record's history; replaying it gives the record.
TEST_P(HistoryTest, EachChangeLeavesItsRowAndTheHistoryOutlivesTheRecord)
{
    SkeletonTable t;
    open(t);
    const int id = addRecord(t, "Grave 4", "Male");
    addRecord(t, "Grave 5", "Female");

    t.LocateId(id);
    t.Edit();
    t.setText("SEX", "Female");
    t.setText("DATA_PUB_RELIEF_R_LOW", "2");
    t.Post();
    // A move that posts an unchanged record leaves nothing.
    t.Edit();
    t.Post();

    StoredResults results;
    for (const QString& column : SkeletonColumns::resultColumns())
        results.Columns.push_back({column.toStdString(), std::nullopt});
    results.Columns[0].Value = 37.5;
    const AnalysisSource source{QStringLiteral("/lab/Parameters.dat"), QString(64, 'a')};
    t.writeResults(id, results, source);
    t.writeResults(id, results, source); // the same results again: recorded, nothing changed
    t.addHistory(id, HistoryEvent::ReportIssued, {{"sha256", QString(64, 'b')}});
    t.addHistory(id, HistoryEvent::SignedOff, {{"sha256", QString(64, 'b')}});
    const std::map<QString, QString> last = t.storedTexts(t.recNo());

    std::vector<HistoryEntry> rows = t.history(id);
    EXPECT_EQ(RecordHistory::replay(rows), last);
    t.LocateId(id);
    t.remove();

    rows = t.history(id);
    std::vector<QString> kinds;
    for (const HistoryEntry& e : rows)
        kinds.push_back(e.event);
    EXPECT_THAT(kinds,
                ElementsAre(HistoryEvent::Created, HistoryEvent::Edited, HistoryEvent::Analysed,
                            HistoryEvent::Analysed, HistoryEvent::ReportIssued,
                            HistoryEvent::SignedOff, HistoryEvent::Deleted));
    EXPECT_EQ(rows[0].detailsObject().value("values").toObject().value("SEX").toString(), "Male");
    const QJsonObject edit = rows[1].detailsObject().value("changes").toObject();
    EXPECT_EQ(edit.value("SEX").toArray(), (QJsonArray{"Male", "Female"}));
    EXPECT_EQ(edit.value("DATA_PUB_RELIEF_R_LOW").toArray(), (QJsonArray{QJsonValue::Null, "2"}));
    EXPECT_EQ(edit.size(), 2);
    const QJsonObject analysis = rows[2].detailsObject();
    EXPECT_EQ(analysis.value("parameters").toObject().value("path").toString(),
              "/lab/Parameters.dat");
    EXPECT_EQ(analysis.value("parameters").toObject().value("sha256").toString(), QString(64, 'a'));
    EXPECT_EQ(analysis.value("results").toObject().value("RES_ALL_MAX_LIKELIHOOD").toString(),
              "37.5");
    EXPECT_TRUE(analysis.value("changed").toBool());
    EXPECT_FALSE(analysis.contains("changes")) << "only results were posted";
    EXPECT_FALSE(rows[3].detailsObject().value("changed").toBool());
    EXPECT_EQ(rows[6].detailsObject().value("values").toObject().value("SEX").toString(), "Female");
    EXPECT_TRUE(RecordHistory::chainFaults(rows).isEmpty());
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].previousHash, rows[i - 1].hash);
    EXPECT_FALSE(RecordHistory::replay(rows).has_value()) << "deleted";

    const RecordHistory::SignOff signOff = RecordHistory::signOffOf(rows);
    EXPECT_TRUE(signOff.signedOff);
    EXPECT_TRUE(signOff.changedSince) << "deleted after the sign-off";
    EXPECT_EQ(signOff.changedEvent, HistoryEvent::Deleted);
    EXPECT_EQ(signOff.sha256, QString(64, 'b'));
    EXPECT_EQ(events(t, id + 1), std::vector<QString>{HistoryEvent::Created});
}

// An analysis's row holds its results as the result columns' values in the
// table's order, no names; rows written before with named results read and
// replay as they always did, beside the new ones.
TEST_P(HistoryTest, AnalysisRowsOfBothSpellingsReplay)
{
    SkeletonTable t;
    open(t);
    const int id = addRecord(t, "Grave 9", "Female");
    t.addHistory(id, HistoryEvent::Analysed,
                 {{"changed", true},
                  {"parameters", QJsonObject{{"path", "/lab/Old.dat"}, {"sha256", "c"}}},
                  {"results", QJsonObject{{"RES_ALL_MAX_LIKELIHOOD", "41.5"}}}});
    std::optional<std::map<QString, QString>> replayed = RecordHistory::replay(t.history(id));
    ASSERT_TRUE(replayed.has_value());
    EXPECT_EQ(replayed->at("RES_ALL_MAX_LIKELIHOOD"), "41.5");

    StoredResults results;
    for (const QString& column : SkeletonColumns::resultColumns())
        results.Columns.push_back({column.toStdString(), std::nullopt});
    results.Columns[0].Value = 52.25;
    results.Columns[4].Value = 3; // RES_ALL_DEGFREE
    results.Columns.back().Value = 0.05;
    t.writeResults(id, results, {QStringLiteral("/lab/\"new\"\\Parameters.dat"), "d"});

    const std::vector<HistoryEntry> rows = t.history(id);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_THAT(rows[2].details.toStdString(), HasSubstr("\"results\":[\"52.25\",null,"));
    EXPECT_THAT(rows[2].details.toStdString(), ::testing::Not(HasSubstr("RES_")));
    const QJsonObject analysis = rows[2].detailsObject();
    EXPECT_EQ(analysis.value("parameters").toObject().value("path").toString(),
              "/lab/\"new\"\\Parameters.dat");
    const QJsonObject named = analysis.value("results").toObject();
    EXPECT_EQ(named.size(), 3);
    EXPECT_EQ(named.value("RES_ALL_MAX_LIKELIHOOD").toString(), "52.25");
    EXPECT_EQ(named.value("RES_ALL_DEGFREE").toString(), "3");
    EXPECT_EQ(named.value(SkeletonColumns::resultColumns().back()).toString(), "0.05");
    EXPECT_EQ(rows[1].detailsObject().value("results").toObject().value("RES_ALL_MAX_LIKELIHOOD"),
              "41.5");
    EXPECT_EQ(RecordHistory::replay(rows), t.storedTexts(t.recNo()));
    EXPECT_TRUE(RecordHistory::chainFaults(rows).isEmpty());
}

// A change rolled back, or refused, leaves no history; one committed always has.
TEST_P(HistoryTest, AChangeThatIsNotCommittedLeavesNoHistory)
{
    SkeletonTable t;
    open(t);
    const int id = addRecord(t, "Grave 6", "Male");
    const qint64 before = historyRows();

    t.beginBatch();
    addRecord(t, "In a batch", "Male");
    t.LocateId(id);
    t.Edit();
    t.setText("SEX", "Female");
    t.Post();
    t.rollbackBatch();
    EXPECT_EQ(historyRows(), before);

    // Someone else's change between the read and the post: refused, no row.
    t.LocateId(id);
    t.Edit();
    t.setText("RACE", "White");
    store.exec(QStringLiteral("UPDATE \"TAData\" SET \"SKELETON_NAME\" = 'Other' WHERE "
                              "\"SKELETON_ID\" = %1")
                   .arg(id));
    EXPECT_THROW(t.Post(), ERecordChanged);
    EXPECT_EQ(historyRows(), before);
    t.cancel();

    // A history that cannot be written takes the change with it, and leaves
    // no statement that the server refuses to free.
    QStringList warnings;
    heardWarnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(hearWarning);
    store.exec(server() ? QStringLiteral("ALTER TABLE \"TAData_History\" ADD CONSTRAINT "
                                         "no_edits CHECK (\"EVENT\" <> 'edited') NOT VALID")
                        : QStringLiteral("CREATE TRIGGER no_edits BEFORE INSERT ON "
                                         "\"TAData_History\" WHEN NEW.\"EVENT\" = 'edited' BEGIN "
                                         "SELECT RAISE(ABORT, 'no edits'); END"));
    t.LocateId(id);
    t.Edit();
    t.setText("RACE", "Black");
    EXPECT_THROW(t.Post(), ETableWriteError);
    EXPECT_EQ(store
                  .value(QStringLiteral("SELECT \"RACE\" FROM \"TAData\" WHERE "
                                        "\"SKELETON_ID\" = %1")
                             .arg(id))
                  .toString(),
              QString());
    EXPECT_EQ(historyRows(), before);
    t.cancel();
    t.close();
    qInstallMessageHandler(previous);
    heardWarnings = nullptr;
    EXPECT_THAT(warnings.join('\n').toStdString(), Not(HasSubstr("Unable to free statement")));
}

// UPDATE, DELETE (and on a server TRUNCATE) of the history are refused by
// the store itself, whoever asks: the tests run as the store's owner.
TEST_P(HistoryTest, TheStoreRefusesToAlterTheHistory)
{
    {
        SkeletonTable t;
        open(t);
        addRecord(t, "Grave 7", "Male");
    }
    const QString hash =
        store.value(QStringLiteral("SELECT \"ROW_HASH\" FROM \"TAData_History\"")).toString();
    QStringList attempts = {
        QStringLiteral("UPDATE \"TAData_History\" SET \"WHO\" = 'someone else'"),
        QStringLiteral("DELETE FROM \"TAData_History\""),
    };
    if (server())
        attempts << QStringLiteral("TRUNCATE \"TAData_History\"");
    for (const QString& sql : attempts) {
        const ToolRun run = tool(sql);
        EXPECT_NE(run.status, 0) << sql.toStdString();
        EXPECT_THAT(run.output.toStdString(), HasSubstr("append-only")) << sql.toStdString();
    }
    EXPECT_EQ(historyRows(), 1);
    EXPECT_EQ(store.value(QStringLiteral("SELECT \"ROW_HASH\" FROM \"TAData_History\"")).toString(),
              hash);
    // New rows may still be added.
    EXPECT_EQ(tool(QStringLiteral("INSERT INTO \"TAData_History\" (\"SKELETON_ID\", "
                                  "\"EVENT_TIME\", \"EVENT\", \"WHO\", \"HOST\", \"PROGRAM\", "
                                  "\"DETAILS\", \"PREVIOUS_HASH\", \"ROW_HASH\") VALUES (9, 't', "
                                  "'e', 'w', 'h', 'p', '{}', '', 'x')"))
                  .status,
              0);
}

// A row altered with the triggers dropped, or taken out, breaks the chain.
TEST_P(HistoryTest, TheChainShowsARowAlteredOrTakenOut)
{
    SkeletonTable t;
    open(t);
    const int id = addRecord(t, "Grave 8", "Male");
    for (const char* sex : {"Female", "Male", "Female"}) {
        t.Edit();
        t.setText("SEX", sex);
        t.Post();
    }
    ASSERT_TRUE(RecordHistory::chainFaults(t.history(id)).isEmpty());
    store.exec(server() ? QStringLiteral("DROP TRIGGER \"TAData_History_APPEND_ONLY\" ON "
                                         "\"TAData_History\"")
                        : QStringLiteral("DROP TRIGGER \"TAData_History_NO_UPDATE\""));
    if (!server())
        store.exec(QStringLiteral("DROP TRIGGER \"TAData_History_NO_DELETE\""));
    const qint64 second = t.history(id)[1].historyId;
    store.exec(QStringLiteral("UPDATE \"TAData_History\" SET \"WHO\" = 'someone else' WHERE "
                              "\"HISTORY_ID\" = %1")
                   .arg(second));
    QStringList faults = RecordHistory::chainFaults(t.history(id));
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    EXPECT_THAT(faults[0].toStdString(), HasSubstr("was altered"));

    store.exec(
        QStringLiteral("DELETE FROM \"TAData_History\" WHERE \"HISTORY_ID\" = %1").arg(second + 1));
    faults = RecordHistory::chainFaults(t.history(id));
    EXPECT_EQ(faults.size(), 2) << faults.join('\n').toStdString();
    EXPECT_THAT(faults.join('\n').toStdString(), HasSubstr("does not follow"));
}

// A file whose history index was made without the rows' hashes gets it made
// again with them at its first writable open (not at a read-only one), and
// each record's chain goes on from its last row.
TEST_P(HistoryTest, AnOlderFilesIndexIsMadeAgainWithTheHashes)
{
    if (server())
        GTEST_SKIP() << "a file's upgrade";
    SkeletonTable t;
    open(t);
    const int id = addRecord(t, "Grave 9", "Male");
    const int other = addRecord(t, "Grave 10", "Female");
    t.close();
    store.exec(QStringLiteral("DROP INDEX \"TAData_History_RECORD\""));
    store.exec(QStringLiteral("CREATE INDEX \"TAData_History_RECORD\" ON \"TAData_History\" "
                              "(\"SKELETON_ID\", \"HISTORY_ID\")"));
    const auto indexed = [&] {
        return store
            .value(QStringLiteral("SELECT group_concat(name, ',') FROM "
                                  "pragma_index_info('TAData_History_RECORD')"))
            .toString();
    };
    {
        SkeletonTable reader;
        open(reader, true);
        EXPECT_EQ(indexed(), "SKELETON_ID,HISTORY_ID");
    }
    open(t);
    EXPECT_EQ(indexed(), "SKELETON_ID,HISTORY_ID,ROW_HASH");
    t.beginBatch();
    for (const char* name : {"Grave 11", "Grave 12"}) {
        for (int record : {id, other}) {
            ASSERT_TRUE(t.LocateId(record));
            t.Edit();
            t.setText("SKELETON_NAME", QStringLiteral("%1/%2").arg(name).arg(record));
            t.Post();
        }
    }
    t.commitBatch();
    for (int record : {id, other}) {
        const std::vector<HistoryEntry> rows = t.history(record);
        EXPECT_EQ(rows.size(), 3u);
        EXPECT_TRUE(RecordHistory::chainFaults(rows).isEmpty())
            << RecordHistory::chainFaults(rows).join('\n').toStdString();
    }
}

// The server's rights as the README sets them: an examiner granted only
// SELECT and INSERT on the history (the tables owned by the administrator)
// writes records and their history, and can neither change the history's
// rows nor take its trigger away.
TEST(ServerHistoryTest, AnExaminerMayOnlyAddToTheHistory)
{
    TestStore store(StoreKind::Server);
    REQUIRE_STORE(store);
    {
        SkeletonTable owner; // the administrator opens the database once
        owner.setDatabase(store.url());
        owner.open();
    }
    const QString ann = "vetra_examiner_" + QString::number(getpid());
    for (const QString& sql :
         {QStringLiteral("CREATE ROLE %1 LOGIN"),
          QStringLiteral("REVOKE ALL ON \"TAData_History\" FROM PUBLIC"),
          QStringLiteral("GRANT SELECT, INSERT ON \"TAData_History\" TO %1"),
          QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON \"TAData\" TO %1"),
          QStringLiteral("GRANT USAGE ON SEQUENCE \"TAData_SKELETON_ID_seq\" TO %1")})
        store.exec(sql.arg(ann));

    {
        SkeletonTable t;
        t.setDatabase(store.urlAs(ann));
        t.open();
        t.insert();
        t.setText("SKELETON_NAME", "by the examiner");
        t.Post();
        const int id = t.value("SKELETON_ID").toInt();
        t.LocateId(id);
        t.Edit();
        t.setText("SEX", "Female");
        t.Post();
        StoredResults results;
        for (const QString& column : SkeletonColumns::resultColumns())
            results.Columns.push_back({column.toStdString(), std::nullopt});
        results.Columns[0].Value = 44.5;
        t.beginBatch();
        t.writeResults(id, results, {QStringLiteral("/lab/Parameters.dat"), QString(64, 'e')});
        t.commitBatch();
        std::vector<QString> events;
        for (const HistoryEntry& e : t.history(id)) {
            events.push_back(e.event);
            EXPECT_EQ(e.who, ann);
        }
        EXPECT_THAT(events, ElementsAre(HistoryEvent::Created, HistoryEvent::Edited,
                                        HistoryEvent::Analysed));
        EXPECT_TRUE(RecordHistory::chainFaults(t.history(id)).isEmpty());
    }

    const QString before = store
                               .value(QStringLiteral("SELECT string_agg(\"ROW_HASH\", ',' ORDER BY "
                                                     "\"HISTORY_ID\") FROM \"TAData_History\""))
                               .toString();
    const QString database = QUrl(store.url()).path().mid(1);
    for (const QString& sql :
         {QStringLiteral("UPDATE \"TAData_History\" SET \"WHO\" = 'someone else'"),
          QStringLiteral("DELETE FROM \"TAData_History\""),
          QStringLiteral("TRUNCATE \"TAData_History\""),
          QStringLiteral("DROP TRIGGER \"TAData_History_APPEND_ONLY\" ON \"TAData_History\""),
          QStringLiteral("ALTER TABLE \"TAData_History\" DISABLE TRIGGER ALL"),
          QStringLiteral("DROP TABLE \"TAData_History\"")}) {
        QProcess psql;
        psql.setProcessChannelMode(QProcess::MergedChannels);
        psql.start(QStringLiteral("psql"), {"-X", "-v", "ON_ERROR_STOP=1", "-h", testServerSocket(),
                                            "-U", ann, "-d", database, "-c", sql});
        ASSERT_TRUE(psql.waitForFinished(30000));
        EXPECT_NE(psql.exitCode(), 0) << sql.toStdString();
        EXPECT_THAT(psql.readAll().toStdString(),
                    ::testing::AnyOf(HasSubstr("permission denied"), HasSubstr("must be owner")))
            << sql.toStdString();
    }
    EXPECT_EQ(store
                  .value(QStringLiteral("SELECT string_agg(\"ROW_HASH\", ',' ORDER BY "
                                        "\"HISTORY_ID\") FROM \"TAData_History\""))
                  .toString(),
              before);
    // Roles are the cluster's: this one goes with the test.
    store.exec(QStringLiteral("DROP OWNED BY %1 CASCADE").arg(ann));
    store.exec(QStringLiteral("DROP ROLE %1").arg(ann));
}

// A batch of many records (an import) keeps the server's locks on their
// histories to a bounded number, or the server's table of locks overflows
// ("out of shared memory") at a few thousand.
TEST(ServerHistoryTest, ABigBatchHoldsABoundedNumberOfLocks)
{
    TestStore store(StoreKind::Server);
    REQUIRE_STORE(store);
    SkeletonTable t;
    t.setDatabase(store.url());
    t.open();
    t.beginBatch();
    for (int i = 0; i < 1200; ++i) { // the first thousand rows are written on the way
        t.insert();
        t.setText("SKELETON_NAME", QStringLiteral("Grave %1").arg(i));
        t.Post();
    }
    const int locks =
        store.value(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"))
            .toInt();
    EXPECT_GT(locks, 0);
    EXPECT_LE(locks, 512);
    t.commitBatch();
    EXPECT_EQ(store.value(QStringLiteral("SELECT count(*) FROM \"TAData_History\"")).toInt(), 1200);
}

INSTANTIATE_TEST_SUITE_P(Stores, HistoryTest, ::testing::Values(StoreKind::File, StoreKind::Server),
                         [](const auto& info) { return storeKindName(info.param); });

} // namespace

} // namespace vetra

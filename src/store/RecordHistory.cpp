/*
 * Keeps the history of skeleton records in the table TAData_History, where each row stores a hash
 * of its contents and the hash of the row before it for the same record. append() links new
 * entries to the last stored row and writes them, and read() returns them in the order of
 * HISTORY_ID. signOffOf(), replay() and chainFaults() then work in memory on one record's rows in
 * that order, which byRecord() can separate from a mixed list. On a server, append() relies on
 * locks that last until the transaction ends, so the caller must have one open around it.
 */
#include "RecordHistory.h"

#include "Sha256.h"
#include "SkeletonColumns.h"
#include "StoreErrors.h"
#include "TableConnection.h"
#include "VetraVersion.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

namespace vetra
{

namespace
{

[[noreturn]] void fail(const QString& message)
{
    throw ETableError(message.toStdString());
}

// Columns in the order of a row's hash and of the INSERT.
const QStringList WrittenColumns = {"SKELETON_ID", "EVENT_TIME", "EVENT",         "WHO",     "HOST",
                                    "PROGRAM",     "DETAILS",    "PREVIOUS_HASH", "ROW_HASH"};

// The history's rows of one record are locked together on a server, so that
// two writers never chain a row to the same one.
constexpr int HistoryLockKey = 0x56455452; // "VETR"
// A record's bucket is its id modulo this number, so ids 3 and 515 share a lock and wait for each
// other without need, but harmlessly. Programs writing to the same server must agree on the
// number, or two writers of one record could take different locks.
constexpr int HistoryLockBuckets = 512;

// 1200 records, for example, are looked up in three queries of 500, 500 and 200.
constexpr int IdsPerQuery = 500;
// With nine columns to a row, a full statement binds 900 values.
constexpr int RowsPerInsert = 100;

// The quoted names are joined once and kept. read() takes its values by position and append()
// binds them by position, so a change in WrittenColumns must be followed in both.
QString columnList()
{
    static const QString list = [] {
        QStringList quoted;
        for (const QString& c : WrittenColumns)
            quoted << QLatin1Char('"') + c + QLatin1Char('"');
        return quoted.join(QLatin1Char(','));
    }();
    return list;
}

// Only JSON strings have a text here: toString() gives an empty string for a number or a boolean,
// so values must be stored as strings to be shown.
QString shown(const QJsonValue& v)
{
    if (v.isNull() || v.isUndefined())
        return QStringLiteral("(empty)");
    return v.toString();
}

QString valuesText(const QJsonObject& values)
{
    QStringList parts;
    for (auto it = values.begin(); it != values.end(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.key(), shown(it.value()));
    return parts.join(QStringLiteral("; "));
}

// Each member is a column with a pair of old and new value: {"AGE": ["30", null]} becomes "AGE 30
// → (empty)". A pair that is too short also reads as "(empty)", because at() past the end of a
// QJsonArray gives an undefined value.
QString changesText(const QJsonObject& changes)
{
    QStringList parts;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        const QJsonArray pair = it.value().toArray();
        parts << QStringLiteral("%1 %2 \u2192 %3")
                     .arg(it.key(), shown(pair.at(0)), shown(pair.at(1)));
    }
    return parts.join(QStringLiteral("; "));
}

// Asks the system's user list for the effective user first, since USER is only an environment
// variable that anyone can set. An account without an entry there and without USER is still told
// apart by its number.
QString operatingSystemUser()
{
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("uid %1").arg(::geteuid()) : user;
}

// The hash beside the id lets a writer find each record's last hash in the
// index without reading the rows.
QString indexStatement()
{
    return QStringLiteral("CREATE INDEX \"TAData_History_RECORD\" ON \"TAData_History\" "
                          "(\"SKELETON_ID\", \"HISTORY_ID\", \"ROW_HASH\")");
}

// Decides which events count as a change after a sign-off. An analysis counts only when it is
// marked as changed or lists changes, so running it again with the same outcome leaves a sign-off
// standing.
bool changesRecord(const HistoryEntry& e)
{
    if (e.event == HistoryEvent::Edited || e.event == HistoryEvent::Deleted)
        return true;
    if (e.event == HistoryEvent::Analysed) {
        const QJsonObject o = e.detailsObject();
        return o.value(QStringLiteral("changed")).toBool() ||
               !o.value(QStringLiteral("changes")).toObject().isEmpty();
    }
    return false;
}

} // namespace

// Details that are not a JSON object give an empty object rather than an error, so callers simply
// find no members in it.
QJsonObject HistoryEntry::detailsObject() const
{
    QJsonObject o = QJsonDocument::fromJson(details.toUtf8()).object();
    // An analysis writes its results as the values of the result columns in
    // the table's order; read, they are named again, nulls left out.
    const QJsonValue results = o.value(QStringLiteral("results"));
    if (results.isArray()) {
        const QJsonArray values = results.toArray();
        const QStringList& names = SkeletonColumns::resultColumns();
        QJsonObject named;
        // Values are matched to columns by position: ["12", null, "7"] fills the first and third
        // result column. Reordering resultColumns() or inserting a column before its end would
        // therefore give the values of rows already stored the wrong names. Surplus values or
        // names are ignored.
        for (qsizetype i = 0; i < values.size() && i < names.size(); ++i)
            if (!values.at(i).isNull())
                named.insert(names[i], values.at(i));
        o.insert(QStringLiteral("results"), named);
    }
    return o;
}

// Builds the one-line text for an entry from the named form of its details. Analyses and reports
// have wording of their own; other events show whichever of file, from, changes and values they
// carry.
QString HistoryEntry::summary() const
{
    const QJsonObject o = detailsObject();
    QStringList parts;
    if (event == HistoryEvent::Analysed) {
        const QJsonObject p = o.value(QStringLiteral("parameters")).toObject();
        parts << QStringLiteral("parameters %1 (SHA-256 %2)")
                     .arg(p.value(QStringLiteral("path")).toString(),
                          p.value(QStringLiteral("sha256")).toString());
        const QJsonObject results = o.value(QStringLiteral("results")).toObject();
        parts << (o.value(QStringLiteral("changed")).toBool() ? QStringLiteral("new results: ")
                                                              : QStringLiteral("results as "
                                                                               "before: ")) +
                     (results.isEmpty() ? QStringLiteral("none") : valuesText(results));
        parts << changesText(o.value(QStringLiteral("changes")).toObject());
    } else if (event == HistoryEvent::ReportIssued || event == HistoryEvent::SignedOff) {
        parts << QStringLiteral("PDF SHA-256 %1").arg(o.value(QStringLiteral("sha256")).toString());
        if (o.contains(QStringLiteral("supersedes")))
            parts << QStringLiteral("supersedes the report signed off as SHA-256 %1")
                         .arg(o.value(QStringLiteral("supersedes")).toString());
    } else {
        if (o.contains(QStringLiteral("file")))
            parts << QStringLiteral("from %1").arg(o.value(QStringLiteral("file")).toString());
        if (o.contains(QStringLiteral("from")))
            parts << QStringLiteral("from %1").arg(o.value(QStringLiteral("from")).toString());
        if (o.contains(QStringLiteral("changes")))
            parts << changesText(o.value(QStringLiteral("changes")).toObject());
        if (o.contains(QStringLiteral("values")))
            parts << valuesText(o.value(QStringLiteral("values")).toObject());
    }
    // An empty set of changes or values gives an empty part, which would leave a stray "; " in the
    // text.
    parts.removeAll(QString());
    return parts.join(QStringLiteral("; "));
}

QString RecordHistory::tableName()
{
    return QStringLiteral("TAData_History");
}

// The order and choice of fields is part of the stored data: changing either makes chainFaults()
// report the rows already written. HISTORY_ID is left out because the database assigns it only on
// insertion, after the hash is made.
QString RecordHistory::hashOf(const HistoryEntry& e)
{
    // Each field with its length in front, so no two rows hash alike by a
    // field's text running into the next.
    std::string bytes;
    const auto add = [&bytes](const QString& field) {
        // The length counts UTF-8 bytes, not characters. The fields "ab" and "c" give "2:ab1:c",
        // while "a" and "bc" give "1:a2:bc". A null and an empty string both give "0:", so an
        // entry hashes the same after it has been stored and read back.
        const QByteArray utf8 = field.toUtf8();
        bytes += std::to_string(utf8.size());
        bytes += ':';
        bytes.append(utf8.constData(), size_t(utf8.size()));
    };
    add(e.previousHash);
    add(QString::number(e.skeletonId));
    add(e.time);
    add(e.event);
    add(e.who);
    add(e.host);
    add(e.program);
    add(e.details);
    return QString::fromStdString(Sha256Hex(bytes));
}

QString RecordHistory::timeNow()
{
    // A batch stamps thousands of rows a second: the date and time are
    // spelt once a second, the milliseconds added to them.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // One cache for each thread, so no lock is needed; -1 makes the first call spell the time.
    thread_local qint64 second = -1;
    thread_local QString spelt;
    if (now / 1000 != second) {
        second = now / 1000;
        spelt = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::UTC)
                    .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss."));
    }
    // Milliseconds are padded to three digits, so 7 is written as "007Z". The fixed width makes
    // the order of the texts the order in time, on which the comparison with since in read()
    // depends.
    return spelt + QStringLiteral("%1Z").arg(now % 1000, 3, 10, QLatin1Char('0'));
}

// Asks the catalogue instead of trying the table, because a failed statement would spoil a
// transaction open on a PostgreSQL server.
bool RecordHistory::exists(TableConnection& connection)
{
    QSqlQuery q(connection.database());
    const QString sql =
        connection.isServer()
            ? QStringLiteral("SELECT 1 WHERE to_regclass('\"TAData_History\"') IS NOT NULL")
            : QStringLiteral(
                  "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'TAData_History'");
    if (!q.exec(sql))
        fail(QStringLiteral("%1: %2").arg(connection.name(), connection.reason(q.lastError())));
    return q.next();
}

// Creates the table, the triggers that refuse changes to its rows, and the index, in that order
// because each needs the table. No transaction is opened here, so it is up to the caller's whether
// a failure halfway leaves the first objects behind.
void RecordHistory::create(TableConnection& connection)
{
    const bool server = connection.isServer();
    const QString columns =
        QStringLiteral("\"SKELETON_ID\" INTEGER NOT NULL, \"EVENT_TIME\" TEXT NOT NULL, "
                       "\"EVENT\" TEXT NOT NULL, \"WHO\" TEXT NOT NULL, \"HOST\" TEXT NOT NULL, "
                       "\"PROGRAM\" TEXT NOT NULL, \"DETAILS\" TEXT NOT NULL, "
                       "\"PREVIOUS_HASH\" TEXT NOT NULL, \"ROW_HASH\" TEXT NOT NULL");
    QStringList sql;
    // PostgreSQL does not fire row triggers for TRUNCATE, so a second trigger, for the whole
    // statement, refuses that with the same function. The "%" in the function's message is filled
    // by RAISE with the refused operation; arg() is applied to the CREATE TABLE text alone.
    if (server) {
        sql << QStringLiteral("CREATE TABLE \"TAData_History\" (\"HISTORY_ID\" BIGINT GENERATED "
                              "ALWAYS AS IDENTITY PRIMARY KEY, %1)")
                   .arg(columns)
            << QStringLiteral("CREATE OR REPLACE FUNCTION \"TAData_History_APPEND_ONLY\"() "
                              "RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION "
                              "'TAData_History is append-only: % refused', TG_OP; END $$")
            << QStringLiteral("CREATE TRIGGER \"TAData_History_APPEND_ONLY\" BEFORE UPDATE OR "
                              "DELETE ON \"TAData_History\" FOR EACH ROW EXECUTE FUNCTION "
                              "\"TAData_History_APPEND_ONLY\"()")
            << QStringLiteral("CREATE TRIGGER \"TAData_History_NO_TRUNCATE\" BEFORE TRUNCATE ON "
                              "\"TAData_History\" FOR EACH STATEMENT EXECUTE FUNCTION "
                              "\"TAData_History_APPEND_ONLY\"()");
    } else {
        // AUTOINCREMENT keeps SQLite from using an id again, so a higher HISTORY_ID always means a
        // later row. Both the order in read() and max() in append() rest on this.
        sql << QStringLiteral("CREATE TABLE \"TAData_History\" (\"HISTORY_ID\" INTEGER PRIMARY KEY "
                              "AUTOINCREMENT, %1)")
                   .arg(columns)
            << QStringLiteral("CREATE TRIGGER \"TAData_History_NO_UPDATE\" BEFORE UPDATE ON "
                              "\"TAData_History\" BEGIN SELECT RAISE(ABORT, 'TAData_History is "
                              "append-only: UPDATE refused'); END")
            << QStringLiteral("CREATE TRIGGER \"TAData_History_NO_DELETE\" BEFORE DELETE ON "
                              "\"TAData_History\" BEGIN SELECT RAISE(ABORT, 'TAData_History is "
                              "append-only: DELETE refused'); END");
    }
    sql << indexStatement();
    // As TAData: the lab's group role that owns the database owns its history.
    if (server)
        sql << QStringLiteral(
            "DO $$ DECLARE lab name; BEGIN "
            "SELECT pg_get_userbyid(datdba) INTO lab FROM pg_database "
            "WHERE datname = current_database(); "
            "IF lab <> current_user AND pg_has_role(current_user, lab, 'MEMBER') THEN "
            "EXECUTE format('ALTER TABLE %I OWNER TO %I', 'TAData_History', lab); "
            "EXECUTE format('ALTER FUNCTION %I() OWNER TO %I', 'TAData_History_APPEND_ONLY', lab); "
            "END IF; END $$");
    for (const QString& statement : sql) {
        QSqlQuery q(connection.database());
        if (!q.exec(statement))
            fail(QStringLiteral("Cannot create table TAData_History in %1: %2")
                     .arg(connection.name(), connection.reason(q.lastError())));
    }
}

// Rebuilds a file's index when it lacks ROW_HASH. A server or a read-only connection is left alone
// and counts as done. Failure is returned as false, not thrown, and the rollback leaves the old
// index in place.
bool RecordHistory::upgradeIndex(TableConnection& connection)
{
    if (connection.isServer() || connection.isReadOnly())
        return true;
    const auto covered = [&] {
        QSqlQuery q(connection.database());
        return q.exec(QStringLiteral(
                   "SELECT 1 FROM pragma_index_info('TAData_History_RECORD') WHERE name = "
                   "'ROW_HASH'")) &&
               q.next();
    };
    if (covered())
        return true;
    if (connection.beginWithRetry().isValid())
        return false;
    QSqlQuery q(connection.database());
    // Looks again inside the transaction, since another program may have rebuilt the index between
    // the first look and the start. The conditions stop at the first failure, so commit() is
    // reached only when the index is right, and a failed commit also leads to the rollback.
    const bool done =
        (covered() || (q.exec(QStringLiteral("DROP INDEX IF EXISTS \"TAData_History_RECORD\"")) &&
                       q.exec(indexStatement()))) &&
        !connection.commit().isValid();
    if (!done)
        connection.rollback();
    return done;
}

// An id of 0 or less reads all records, and an empty since reads from the beginning; since itself
// is included. A database without the history table gives an empty list, not an error.
std::vector<HistoryEntry> RecordHistory::read(TableConnection& connection, qint64 id,
                                              const QString& since)
{
    std::vector<HistoryEntry> entries;
    if (!exists(connection))
        return entries;
    QStringList where;
    if (id > 0)
        where << QStringLiteral("\"SKELETON_ID\" = ?");
    if (!since.isEmpty())
        where << QStringLiteral("\"EVENT_TIME\" >= ?");
    QSqlQuery q(connection.database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT \"HISTORY_ID\",%1 FROM \"TAData_History\"%2 ORDER BY "
                             "\"HISTORY_ID\"")
                  .arg(columnList(), where.isEmpty() ? QString()
                                                     : QStringLiteral(" WHERE ") +
                                                           where.join(QStringLiteral(" AND "))));
    // Bound in the order in which the conditions were added above, as the placeholders have no
    // names.
    if (id > 0)
        q.addBindValue(id);
    if (!since.isEmpty())
        q.addBindValue(since);
    if (!q.exec())
        fail(QStringLiteral("%1: %2").arg(connection.name(), connection.reason(q.lastError())));
    while (q.next()) {
        HistoryEntry e;
        // Position 0 is HISTORY_ID; positions 1 to 9 follow WrittenColumns.
        e.historyId = q.value(0).toLongLong();
        e.skeletonId = q.value(1).toLongLong();
        e.time = q.value(2).toString();
        e.event = q.value(3).toString();
        e.who = q.value(4).toString();
        e.host = q.value(5).toString();
        e.program = q.value(6).toString();
        e.details = q.value(7).toString();
        e.previousHash = q.value(8).toString();
        e.hash = q.value(9).toString();
        entries.push_back(std::move(e));
    }
    // next() returns false at the end and on an error alike. Without this check a read broken off
    // halfway would pass for a complete, shorter history.
    if (q.lastError().isValid())
        fail(QStringLiteral("%1: %2").arg(connection.name(), connection.reason(q.lastError())));
    return entries;
}

// Fills in previousHash and hash in the caller's entries and writes them in the order given. An
// entry marked in carried keeps the hashes it came with; a carried list shorter than entries, or
// empty, leaves the rest unmarked.
void RecordHistory::append(TableConnection& connection, std::vector<HistoryEntry>& entries,
                           const std::vector<bool>& carried)
{
    if (entries.empty())
        return;
    const auto failed = [&](const QSqlQuery& q) {
        fail(QStringLiteral("Cannot write the history to %1: %2")
                 .arg(connection.name(), connection.reason(q.lastError())));
    };
    const auto isCarried = [&](size_t i) { return i < carried.size() && carried[i]; };
    std::vector<qint64> ids;
    {
        // Only records with an entry to be linked need their last hash, and each is asked for once
        // however many entries it has.
        QSet<qint64> seen;
        for (size_t i = 0; i < entries.size(); ++i)
            if (!isCarried(i) && !seen.contains(entries[i].skeletonId)) {
                seen.insert(entries[i].skeletonId);
                ids.push_back(entries[i].skeletonId);
            }
        std::sort(ids.begin(), ids.end());
    }
    // Each record's last hash, IdsPerQuery records to a query, their ids
    // bound as one array.
    const bool server = connection.isServer();
    const auto statement = [&](const QString& sql) {
        QSqlError error;
        QSqlQuery* q = connection.prepared(sql, error);
        if (!q)
            fail(QStringLiteral("Cannot write the history to %1: %2")
                     .arg(connection.name(), connection.reason(error)));
        return q;
    };
    // The newest hash known for each record, first from the table and then from the entries
    // handled below.
    QHash<qint64, QString> last;
    for (size_t from = 0; from < ids.size(); from += IdsPerQuery) {
        const size_t n = std::min(ids.size() - from, size_t(IdsPerQuery));
        QString list;
        // Ids 3 and 8 give "3,8", which is bound as {3,8} for a PostgreSQL array or as [3,8] for
        // SQLite's json_each().
        for (size_t i = from; i < from + n; ++i)
            list += (i == from ? QString() : QStringLiteral(",")) + QString::number(ids[i]);
        if (server) {
            // In the order of their buckets, so that two writers never wait
            // for each other; a bucket of records to a lock, so that an import
            // of many thousands stays within the server's table of locks.
            QSqlQuery* lock = statement(
                QStringLiteral("SELECT count(*) FROM (SELECT pg_advisory_xact_lock(%1, b) FROM "
                               "(SELECT DISTINCT id % %2 AS b FROM unnest(?::int[]) AS ids(id)) "
                               "AS buckets ORDER BY b) AS locked")
                    .arg(HistoryLockKey)
                    .arg(HistoryLockBuckets));
            lock->bindValue(0, QLatin1Char('{') + list + QLatin1Char('}'));
            // The locks must be held before the last hashes are read. Read first, a hash could be
            // out of date by the time of the insert, and two rows would follow the same one.
            if (!lock->exec())
                failed(*lock);
            lock->finish();
        }
        QSqlQuery* q = statement(
            server
                ? QStringLiteral("SELECT DISTINCT ON (\"SKELETON_ID\") \"SKELETON_ID\", "
                                 "\"ROW_HASH\" FROM \"TAData_History\" WHERE \"SKELETON_ID\" = "
                                 "ANY(?::bigint[]) ORDER BY \"SKELETON_ID\", \"HISTORY_ID\" DESC")
                // The hash beside max() is the last row's, read from the index alone.
                : QStringLiteral("SELECT \"SKELETON_ID\", \"ROW_HASH\", max(\"HISTORY_ID\") FROM "
                                 "\"TAData_History\" WHERE \"SKELETON_ID\" IN (SELECT value FROM "
                                 "json_each(?)) GROUP BY \"SKELETON_ID\""));
        q->bindValue(0, server ? QLatin1Char('{') + list + QLatin1Char('}')
                               : QLatin1Char('[') + list + QLatin1Char(']'));
        if (!q->exec())
            failed(*q);
        // Each query gives one row for a record, its newest; a record without history gives none
        // and stays out of the map.
        while (q->next())
            last.insert(q->value(0).toLongLong(), q->value(1).toString());
        if (q->lastError().isValid())
            failed(*q);
        q->finish();
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        HistoryEntry& e = entries[i];
        if (!isCarried(i)) {
            // With two new entries for record 7, the first takes the stored hash and the second
            // takes the hash of the first, put into the map at the end of the loop. A record's
            // very first row gets an empty previous hash, which is where chainFaults() starts. The
            // link must be set before hashOf(), which includes it.
            e.previousHash = last.value(e.skeletonId);
            e.hash = hashOf(e);
        }
        // Carried entries are noted too, so that a new entry after them continues their chain.
        last.insert(e.skeletonId, e.hash);
    }
    // Many rows to a statement: a round trip each on a server, and on a file
    // each statement's own work (its start, its end, the table's sequence).
    const QString row = QLatin1Char('(') +
                        QStringLiteral("?,").repeated(int(WrittenColumns.size())).chopped(1) +
                        QLatin1Char(')');
    for (size_t from = 0; from < entries.size(); from += RowsPerInsert) {
        const int n = int(std::min(entries.size() - from, size_t(RowsPerInsert)));
        // The text depends only on the number of rows: 250 entries need one text for the two
        // statements of 100 and another for the last 50.
        QSqlQuery* q =
            statement(QStringLiteral("INSERT INTO \"TAData_History\" (%1) VALUES %2")
                          .arg(columnList(), (row + QLatin1Char(',')).repeated(n).chopped(1)));
        // Counts on across the rows of a statement: the second row's SKELETON_ID is at position 9.
        int pos = 0;
        for (size_t i = from; i < from + size_t(n); ++i) {
            const HistoryEntry& e = entries[i];
            q->bindValue(pos++, e.skeletonId);
            // The fields stand in the order of WrittenColumns. A null QString would be bound as
            // SQL NULL, which the NOT NULL columns refuse, so an empty string takes its place.
            for (const QString* field : {&e.time, &e.event, &e.who, &e.host, &e.program, &e.details,
                                         &e.previousHash, &e.hash})
                q->bindValue(pos++, field->isNull() ? QString("") : *field); // never null
        }
        if (!q->exec())
            failed(*q);
        q->finish();
    }
}

// On a server the name is that of the login role, which SET ROLE does not alter. If that query
// fails, the operating system's user stays as the author.
RecordHistory::Author RecordHistory::authorOf(TableConnection& connection)
{
    Author a;
    a.host = QSysInfo::machineHostName();
    a.program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (a.program.isEmpty())
        a.program = QStringLiteral("vetra");
    a.program += QLatin1Char(' ') + QString::fromLatin1(VetraVersion);
    a.who = operatingSystemUser();
    if (connection.isServer()) {
        QSqlQuery q(connection.database());
        if (q.exec(QStringLiteral("SELECT session_user")) && q.next())
            a.who = q.value(0).toString();
    }
    return a;
}

QString RecordHistory::SignOff::changedNote() const
{
    if (!changedSince)
        return {};
    // The first ten characters of the stored time are its date. The name is that of the person who
    // signed off, not of the one who made the change.
    return QStringLiteral("changed after sign-off on %1 by %2").arg(time.left(10), who);
}

// Walks through one record's rows, oldest first. After a sign-off only the first change is kept:
// edits by A and then B name A. A later sign-off starts afresh, so changes before it no longer
// count.
RecordHistory::SignOff RecordHistory::signOffOf(const std::vector<HistoryEntry>& entries)
{
    SignOff s;
    for (const HistoryEntry& e : entries) {
        if (e.event == HistoryEvent::SignedOff) {
            s = SignOff{};
            s.signedOff = true;
            s.time = e.time;
            s.who = e.who;
            s.sha256 = e.detailsObject().value(QStringLiteral("sha256")).toString();
        } else if (s.signedOff && !s.changedSince && changesRecord(e)) {
            s.changedSince = true;
            s.changedTime = e.time;
            s.changedBy = e.who;
            s.changedEvent = e.event;
        }
    }
    return s;
}

// Copies the entries and keeps their order within each record, so a list from read() gives chains
// ready for the functions below.
std::map<qint64, std::vector<HistoryEntry>>
RecordHistory::byRecord(const std::vector<HistoryEntry>& entries)
{
    std::map<qint64, std::vector<HistoryEntry>> records;
    for (const HistoryEntry& e : entries)
        records[e.skeletonId].push_back(e);
    return records;
}

// Rebuilds a record's column values from its history. A column missing from the map is null. No
// map at all means that the record was deleted last, or that no row with its full values was
// found.
std::optional<std::map<QString, QString>>
RecordHistory::replay(const std::vector<HistoryEntry>& entries)
{
    std::optional<std::map<QString, QString>> values;
    for (const HistoryEntry& e : entries) {
        const QJsonObject o = e.detailsObject();
        if (e.event == HistoryEvent::Deleted) {
            values.reset();
            continue;
        }
        if (o.contains(QStringLiteral("values"))) {
            // A row with full values replaces everything gathered so far, and also brings a record
            // back after a deletion.
            values.emplace();
            const QJsonObject v = o.value(QStringLiteral("values")).toObject();
            for (auto it = v.begin(); it != v.end(); ++it)
                if (!it.value().isNull())
                    (*values)[it.key()] = it.value().toString();
        }
        // Results and changes mean nothing without a set of values to apply them to.
        if (!values)
            continue;
        if (e.event == HistoryEvent::Analysed) {
            // detailsObject() leaves null results out, so every result column is cleared first;
            // otherwise a result that has become null would keep its value from the earlier
            // analysis.
            for (const QString& column : SkeletonColumns::resultColumns())
                values->erase(column);
            const QJsonObject results = o.value(QStringLiteral("results")).toObject();
            for (auto it = results.begin(); it != results.end(); ++it)
                (*values)[it.key()] = it.value().toString();
        }
        const QJsonObject changes = o.value(QStringLiteral("changes")).toObject();
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            // The second of the pair is the new value: ["F", null] removes the column, ["F", "M"]
            // sets it to M. The old value is not compared with the one held here.
            const QJsonValue now = it.value().toArray().at(1);
            if (now.isNull())
                values->erase(it.key());
            else
                (*values)[it.key()] = now.toString();
        }
    }
    return values;
}

// Needs one record's history from its first row, because the first is expected to have an empty
// previous hash. A list cut short by since, or one with records mixed, would report breaks that
// are not there.
QStringList RecordHistory::chainFaults(const std::vector<HistoryEntry>& entries)
{
    QStringList faults;
    QString previous;
    for (const HistoryEntry& e : entries) {
        if (e.previousHash != previous)
            faults << QStringLiteral("history row %1 does not follow the row before it (a row is "
                                     "missing or was altered)")
                          .arg(e.historyId);
        if (hashOf(e) != e.hash)
            faults << QStringLiteral("history row %1 (%2, %3) was altered: its hash does not "
                                     "match its contents")
                          .arg(e.historyId)
                          .arg(e.event, e.time);
        // Takes the stored hash, not the one worked out, so that one altered row is not reported
        // twice. If only the details of row 2 of 3 were changed, row 2 alone is named; if row 2 is
        // missing, row 3 is named as not following.
        previous = e.hash;
    }
    return faults;
}

} // namespace vetra

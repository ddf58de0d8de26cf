/*
 * Keeps rows of TAData in memory in id order, with a cursor, one edit buffer and optional batches,
 * and writes edits to a SQLite file or a server. A change goes from Edit or insert into the
 * buffer; Post sends it to writeRecord, which stores it with its history row in one transaction,
 * and only then does the copy in memory follow. A move posts or drops an open edit first. Inside a
 * batch the transaction and the waiting history rows last until commitBatch or rollbackBatch.
 * Attached data sources and the scroll handlers are told as things change.
 */
#include "SkeletonTable.h"

#include "DataSource.h"
#include "EngineErrors.h"
#include "Json.h"
#include "ParameterSet.h"
#include "SkeletonColumns.h"
#include "StoreErrors.h"
#include "TableConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

namespace vetra
{

namespace
{

// Positions in SkeletonColumns::all(); they must change with the order of that list.
constexpr int IdColumn = 0;
constexpr int NameColumn = 1;
// Each row holds, after the table's columns, its version as read.
const int VersionSlot = int(SkeletonColumns::all().size());

[[noreturn]] void fail(const QString& message)
{
    throw ETableError(message.toStdString());
}

// Sorts a declared SQL type into a FieldType by the words it contains. The order of the tests
// matters: SMALLINT and UNSIGNED INT both contain INT, so they are tried before it. A declaration
// that matches nothing, such as TEXT, becomes String.
FieldType typeFromDeclaration(const QString& column, const QString& declared)
{
    const QString t = declared.toUpper();
    // The id is AutoInc whatever its declaration says.
    if (column == QLatin1String("SKELETON_ID"))
        return FieldType::AutoInc;
    if (t.contains(QLatin1String("WORD")) || t.contains(QLatin1String("UNSIGNED")))
        return FieldType::Word;
    if (t.contains(QLatin1String("SMALLINT")))
        return FieldType::SmallInt;
    if (t.contains(QLatin1String("INT")))
        return FieldType::Integer;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
        t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("NUMERIC")) ||
        t.contains(QLatin1String("DECIMAL")))
        return FieldType::Float;
    return FieldType::String;
}

bool isIntegerKind(FieldType t)
{
    return t == FieldType::AutoInc || t == FieldType::SmallInt || t == FieldType::Integer ||
           t == FieldType::Word;
}

// AutoInc and Integer share the default branch, the range of the int a value is kept in: 32768
// fits there but not in a SmallInt.
bool inRange(FieldType t, qint64 v)
{
    switch (t) {
    case FieldType::SmallInt:
        return v >= -32768 && v <= 32767;
    case FieldType::Word:
        return v >= 0 && v <= 65535;
    default:
        return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
    }
}

// A value as read from the file, in the form of its column's type. SQLite keeps
// whatever it was given, so a foreign file may hold text in a number column.
QVariant normalizeStored(FieldType type, const QVariant& raw)
{
    if (raw.isNull())
        return {};
    bool ok = false;
    if (isIntegerKind(type)) {
        // Text such as "12" converts directly; "3.6" fails as a whole number, is read as a double
        // and becomes 4; "abc" ends as null.
        const qint64 i = raw.toLongLong(&ok);
        if (ok)
            return QVariant(int(i));
        const double d = raw.toDouble(&ok);
        return ok ? QVariant(int(std::llround(d))) : QVariant();
    }
    if (type == FieldType::Float) {
        const double d = raw.toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    return QVariant(raw.toString());
}

} // namespace

// The table's whole state. While a record is edited, buffer holds it with its changes and
// rows[cur] still holds it as last read; an insert keeps an empty placeholder at rows[cur], so
// that the new record has a position too. Each Row has 109 slots: the 108 columns and the version.
struct SkeletonTable::Impl {
    QString name;          // the file or the server's URL, as given
    QString password;      // asked by the window; kept in memory only
    bool readOnly = false; // opened for reading only (setReadOnly)
    bool onDemand = false; // rows read by readRows only (setRowsOnDemand)
    std::unique_ptr<TableConnection> conn;
    bool explicitId = false;      // the record being inserted keeps its own id (a copy)
    bool idsGivenInBatch = false; // the server's sequence must follow them
    qint64 idFloor = 0;           // and the counter of a store copied from
    bool active = false;
    DataSetState state = DataSetState::Inactive;
    std::vector<FieldType> types; // per column of SkeletonColumns::all()
    QHash<QString, int> index;    // upper-case name -> column
    std::vector<Row> rows;        // ordered by SKELETON_ID
    // Position in rows, -1 when there is no record; code that calls current() must rule out -1
    // first.
    int cur = -1;
    // Standing on the last row does not set it; next() has to be called there once more.
    bool eof = true;
    bool bof = true;
    Row buffer;
    // One flag per slot of buffer; an UPDATE writes just the flagged columns.
    std::vector<bool> dirty;
    bool modified = false;
    // Where cur stood before an insert, for cancel to return to.
    int insertFrom = -1;
    // The lowest id a new record should get, raised past each id that is posted or deleted.
    qint64 nextId = 1;
    bool inBatch = false;
    // The rows as they were before the batch's updates, to put back on a
    // rollback; an insert or a delete in the batch reloads the table instead.
    std::vector<std::pair<int, Row>> batchUndo;
    bool batchReload = false;
    bool insertScroll = false; // BeforeScroll of an insert into an empty table
    // The link whose text is being written, passed on with the field change so that receivers can
    // tell who caused it.
    const FieldDataLink* writer = nullptr;
    std::vector<DataSource*> sources;
    QHash<QByteArray, QSqlQuery> statements; // by the set of columns written
    bool history = false;                    // the store keeps the history and this table writes it
    QString historyMissing;                  // why a store that can be written has none
    RecordHistory::Author author;
    QString insertEvent = HistoryEvent::Created;
    QJsonObject insertDetails;
    // What the next post records as "analysed": its parameters and results, as JSON members.
    std::optional<QString> analysis;
    AnalysisSource analysisSource; // whose details begin analysisPrefix
    QString analysisPrefix;
    QHash<quint64, QString> spelt; // result values (their bits) as formatValue spells them
    // A batch's rows, written before it commits (or when many are waiting).
    std::vector<HistoryEntry> pendingHistory;
    std::vector<bool> pendingCarried;
    std::unordered_map<std::string, int> accessIndex; // names the engine asked for

    QSqlDatabase db() const { return conn->database(); }
    QString where() const { return conn->name(); }
    bool editing() const { return state == DataSetState::Edit || state == DataSetState::Insert; }
    const Row& current() const { return editing() ? buffer : rows[size_t(cur)]; }
    // A binary search, so it depends on rows staying sorted by id; -1 when the id is not held.
    int find(qint64 id) const
    {
        auto it = std::lower_bound(rows.begin(), rows.end(), id, [](const Row& r, qint64 v) {
            return r[IdColumn].toLongLong() < v;
        });
        if (it == rows.end() || (*it)[IdColumn].toLongLong() != id)
            return -1;
        return int(it - rows.begin());
    }
};

// A handler may detach or destroy a data source while the others are told.
template <typename F> void SkeletonTable::forEachSource(F f)
{
    // The loop runs over a copy because f may change the list, and the live list is asked again
    // before each call. Only the pointer is compared, so a source must detach before it is
    // destroyed.
    const std::vector<DataSource*> sources = d->sources;
    for (DataSource* s : sources)
        if (std::find(d->sources.begin(), d->sources.end(), s) != d->sources.end())
            f(s);
}

// Takes the types from the built-in declarations, so that fields can be looked up and text checked
// before a store is open; open() replaces them with the store's own.
SkeletonTable::SkeletonTable() : d(std::make_unique<Impl>())
{
    const auto& cols = SkeletonColumns::all();
    for (int i = 0; i < int(cols.size()); ++i) {
        d->index.insert(cols[size_t(i)].name, i);
        d->types.push_back(typeFromDeclaration(cols[size_t(i)].name, cols[size_t(i)].sqlType));
    }
}

SkeletonTable::~SkeletonTable()
{
    // close() tells the data sources, whose handlers may throw; an exception leaving a destructor
    // would end the program.
    try {
        close();
    } catch (...) {
    }
    forEachSource([&](DataSource* s) { s->tableGone(); });
}

QString SkeletonTable::defaultFileName()
{
    return QStringLiteral("TAData.db");
}

QString SkeletonTable::tableName()
{
    return QStringLiteral("TAData");
}

void SkeletonTable::setConnectPath(const QString& dir)
{
    setDatabase(QDir(dir).filePath(defaultFileName()));
}

void SkeletonTable::setDatabase(const QString& fileOrUrl)
{
    // isServer() goes by the name, so it may not change under an open connection.
    if (d->active)
        fail(QStringLiteral("Cannot change the database file of an open table"));
    d->name = fileOrUrl;
}

QString SkeletonTable::databaseName() const
{
    return d->name;
}

bool SkeletonTable::isServer() const
{
    return DatabaseLocation::isServerUrl(d->name);
}

void SkeletonTable::setReadOnly(bool readOnly)
{
    if (d->active)
        fail(QStringLiteral("Cannot change how an open table is opened"));
    d->readOnly = readOnly;
}

bool SkeletonTable::isReadOnly() const
{
    // Once there is a connection, its answer replaces the setting that was asked for.
    return d->conn ? d->conn->isReadOnly() : d->readOnly;
}

void SkeletonTable::checkIntegrity()
{
    requireActive();
    d->conn->checkIntegrity();
}

void SkeletonTable::setPassword(const QString& password)
{
    d->password = password;
}

// Connects, takes the column types, prepares the history and loads the rows, in that order. The
// connection stays local until it has opened, so a failed connect leaves the table as it was; a
// failure after that closes the table again before the exception goes on. A table that is already
// open is left alone.
void SkeletonTable::open()
{
    if (d->active)
        return;
    if (d->name.isEmpty())
        fail(QStringLiteral("No database file given for table TAData"));
    auto conn = std::make_unique<TableConnection>(DatabaseLocation::parse(d->name));
    const QStringList declared = conn->open(d->password, d->readOnly);
    std::vector<FieldType> types;
    const auto& cols = SkeletonColumns::all();
    // declared must have one entry per column, in the order of SkeletonColumns::all().
    for (int i = 0; i < int(cols.size()); ++i)
        types.push_back(typeFromDeclaration(cols[size_t(i)].name, declared[i]));
    d->conn = std::move(conn);
    d->types = types;
    d->active = true;
    d->state = DataSetState::Browse;
    try {
        // Needs the connection and the types in place, since it may have to read every record.
        ensureHistory();
        reload();
    } catch (...) {
        close();
        throw;
    }
    forEachSource([&](DataSource* s) { s->notifyActiveChange(); });
    notifyDataChange();
    if (!d->rows.empty() && AfterScroll)
        AfterScroll();
}

// The columns of a stored row, its version last when the store keeps one.
QString SkeletonTable::selectList() const
{
    QStringList names;
    for (const SkeletonColumn& c : SkeletonColumns::all())
        names << QLatin1Char('"') + c.name + QLatin1Char('"');
    // readRow takes the version from position 108, after the columns, so it must come last.
    if (d->conn->hasRowVersion())
        names << QLatin1Char('"') + SkeletonColumns::rowVersionColumn() + QLatin1Char('"');
    return names.join(QLatin1Char(','));
}

SkeletonTable::Row SkeletonTable::readRow(const QSqlQuery& q) const
{
    const int n = int(SkeletonColumns::all().size());
    Row r(static_cast<size_t>(n + 1));
    for (int i = 0; i < n; ++i)
        r[size_t(i)] = normalizeStored(d->types[size_t(i)], q.value(i));
    // Without a version column the slot holds 0, and writeRecord leaves it out of its UPDATE.
    r[size_t(VersionSlot)] = d->conn->hasRowVersion() ? q.value(n).toLongLong() : 0;
    return r;
}

// Starts over from the store: an open edit is dropped and the cursor goes to the first row. With
// rows on demand nothing is read and the next id comes from the connection; otherwise it is one
// past the last row, so ids ending in 41 give 42, and an empty table gives 1.
void SkeletonTable::reload()
{
    std::vector<Row> rows = d->onDemand ? std::vector<Row>() : readRows();
    const qint64 next = d->onDemand    ? d->conn->lastIdGiven() + 1
                        : rows.empty() ? 1
                                       : rows.back()[IdColumn].toLongLong() + 1;

    // The rows were read into a local first, so a failed read leaves the old ones in place.
    d->rows = std::move(rows);
    d->nextId = d->conn->isServer() ? next : d->conn->newId(next);
    d->state = DataSetState::Browse;
    d->modified = false;
    d->cur = d->rows.empty() ? -1 : 0;
    d->bof = true;
    d->eof = d->rows.empty();
}

// Reads the rows again without losing the place or an open edit. The new rows do not reach the
// buffer, which keeps the version it was opened with, so where the store keeps versions a later
// post still notices that someone else changed the record.
void SkeletonTable::refresh()
{
    requireActive();
    if (d->inBatch)
        fail(QStringLiteral("Table TAData cannot be read again during a batch"));
    // The sources update the record first, before the notification at the end has them show it
    // afresh.
    if (d->editing())
        forEachSource([&](DataSource* s) { s->updateRecord(); });
    std::vector<Row> rows = readRows();
    const auto before = [](const Row& row, qint64 id) { return row[IdColumn].toLongLong() < id; };
    const qint64 id = d->cur >= 0 ? d->rows[size_t(d->cur)][IdColumn].toLongLong() : -1;
    // A record being inserted is not stored yet; one being edited that
    // someone deleted stays until its edit is posted (and refused) or dropped.
    if (d->editing()) {
        const auto at = std::lower_bound(rows.begin(), rows.end(), id, before);
        if (at == rows.end() || (*at)[IdColumn].toLongLong() != id)
            rows.insert(at, d->rows[size_t(d->cur)]);
    }
    if (!rows.empty())
        d->nextId = std::max(d->nextId, rows.back()[IdColumn].toLongLong() + 1);
    d->rows = std::move(rows);
    // Finds the same id, or the record after it when it is gone: with rows 3, 5, 9 and the cursor
    // on a deleted 7, the cursor lands on 9. Past the end it falls back to the last row.
    const int at =
        int(std::lower_bound(d->rows.begin(), d->rows.end(), id, before) - d->rows.begin());
    d->cur = d->rows.empty() ? -1 : std::min(at, int(d->rows.size()) - 1);
    d->insertFrom = std::min(d->insertFrom, int(d->rows.size()) - 1);
    d->bof = d->cur <= 0;
    d->eof = d->rows.empty();
    notifyDataChange();
}

// Reads the whole table in id order, which find() and the other searches rely on.
std::vector<SkeletonTable::Row> SkeletonTable::readRows() const
{
    QSqlQuery q(d->db());
    q.setForwardOnly(true);
    if (!q.exec(
            QStringLiteral("SELECT %1 FROM \"TAData\" ORDER BY \"SKELETON_ID\"").arg(selectList())))
        fail(QStringLiteral("%1: %2").arg(d->where(), d->conn->reason(q.lastError())));
    std::vector<Row> rows;
    while (q.next())
        rows.push_back(readRow(q));
    // A read that ends in an error (a damaged page) is no end of the table.
    if (q.lastError().isValid())
        fail(QStringLiteral("%1: %2").arg(d->where(), d->conn->reason(q.lastError())) +
             d->conn->diskNote());
    q.finish();
    return rows;
}

// Takes effect at the next open or reload; rows already held stay.
void SkeletonTable::setRowsOnDemand(bool onDemand)
{
    d->onDemand = onDemand;
}

// Returns the running query for up to count rows with ids from fromId on. The caller walks it with
// readRow and must check lastError() after the last row, since next() returns false for an error
// too.
QSqlQuery SkeletonTable::pageFrom(qint64 fromId, int count) const
{
    QSqlQuery q(d->db());
    q.setForwardOnly(true);
    // A statement the server could not prepare (a lock held past the waiting
    // time) is not run.
    const bool prepared =
        q.prepare(QStringLiteral("SELECT %1 FROM \"TAData\" WHERE \"SKELETON_ID\">=? ORDER BY "
                                 "\"SKELETON_ID\" LIMIT ?")
                      .arg(selectList()));
    q.addBindValue(fromId);
    q.addBindValue(count);
    if (!prepared || !q.exec())
        fail(QStringLiteral("%1: %2").arg(d->where(), d->conn->reason(q.lastError())));
    return q;
}

// Adds the next rows to those already held and returns how many came. fromId is raised past the
// last held id, which keeps rows sorted and free of duplicates: with rows held up to 250, a call
// from 100 reads from 251.
int SkeletonTable::readRows(qint64 fromId, int count)
{
    requireActive();
    if (!d->rows.empty())
        fromId = std::max(fromId, d->rows.back()[IdColumn].toLongLong() + 1);
    QSqlQuery q = pageFrom(fromId, count);
    const std::size_t before = d->rows.size();
    while (q.next())
        d->rows.push_back(readRow(q));
    if (q.lastError().isValid())
        fail(QStringLiteral("%1: %2").arg(d->where(), d->conn->reason(q.lastError())) +
             d->conn->diskNote());
    q.finish();
    // The first rows to arrive put the cursor on the first record; no scroll handler is called.
    if (d->cur < 0 && !d->rows.empty()) {
        d->cur = 0;
        d->bof = true;
        d->eof = false;
    }
    return int(d->rows.size() - before);
}

// Drops the rows with ids up to and including id from memory only; the store is not touched. With
// ids 1 to 5 and the cursor on 4, forgetting through 2 removes two rows and moves cur from 3 to 1,
// still on 4. If the current row itself goes, the cursor falls on the first one left.
int SkeletonTable::forgetRowsThrough(qint64 id)
{
    requireActive();
    int count =
        int(std::upper_bound(d->rows.begin(), d->rows.end(), id,
                             [](qint64 v, const Row& r) { return v < r[IdColumn].toLongLong(); }) -
            d->rows.begin());
    // The record being edited must stay, as its post needs rows[cur].
    if (d->editing())
        count = std::min(count, d->cur);
    d->rows.erase(d->rows.begin(), d->rows.begin() + count);
    d->cur = d->rows.empty() ? -1 : std::max(d->cur - count, 0);
    d->bof = d->cur <= 0;
    d->eof = d->rows.empty();
    return count;
}

// Asks the store itself, so it also gives the ids of records that are not held in memory.
std::vector<int> SkeletonTable::storedIds(qint64 fromId) const
{
    requireActive();
    QSqlQuery q(d->db());
    q.setForwardOnly(true);
    const bool prepared = q.prepare(QStringLiteral("SELECT \"SKELETON_ID\" FROM \"TAData\" WHERE "
                                                   "\"SKELETON_ID\">=? ORDER BY \"SKELETON_ID\""));
    q.addBindValue(fromId);
    if (!prepared || !q.exec())
        fail(QStringLiteral("%1: %2").arg(d->where(), d->conn->reason(q.lastError())));
    std::vector<int> ids;
    while (q.next())
        ids.push_back(integerOf(normalizeStored(FieldType::AutoInc, q.value(0)),
                                QStringLiteral("SKELETON_ID")));
    if (q.lastError().isValid())
        fail(QStringLiteral("%1: %2").arg(d->where(), d->conn->reason(q.lastError())));
    return ids;
}

// Reads the stored form of the current record again (after a refused post).
bool SkeletonTable::refreshCurrent()
{
    QSqlQuery q(d->db());
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT %1 FROM \"TAData\" WHERE \"SKELETON_ID\"=?").arg(selectList()));
    q.addBindValue(d->rows[size_t(d->cur)][IdColumn]);
    // False also when the record no longer exists; the row in memory then stays as it was.
    if (!q.exec() || !q.next())
        return false;
    d->rows[size_t(d->cur)] = readRow(q);
    return true;
}

// Ends the session without posting: an open batch is rolled back, and an edit or a waiting history
// row is dropped.
void SkeletonTable::close()
{
    if (!d->active)
        return;
    if (d->inBatch) {
        d->conn->rollback();
        d->inBatch = false;
    }
    // The prepared statements belong to the connection and have to go before it does.
    d->statements.clear();
    d->pendingHistory.clear();
    d->pendingCarried.clear();
    d->analysis.reset();
    d->conn.reset();
    d->active = false;
    d->state = DataSetState::Inactive;
    d->rows.clear();
    d->buffer.clear();
    d->cur = -1;
    d->bof = d->eof = true;
    d->modified = false;
    forEachSource([](DataSource* s) {
        s->notifyEditingChange();
        s->notifyActiveChange();
    });
    notifyDataChange();
}

bool SkeletonTable::isActive() const
{
    return d->active;
}

DataSetState SkeletonTable::state() const
{
    return d->state;
}

void SkeletonTable::requireActive() const
{
    if (!d->active)
        fail(QStringLiteral("Table TAData is not open"));
}

// Opens the current record for change by copying it to the buffer. On an empty table it starts an
// insert instead. Calling it again while editing does nothing, so the changes made so far stay.
void SkeletonTable::Edit()
{
    requireActive();
    if (d->editing())
        return;
    if (d->rows.empty()) {
        // The insert's own BeforeScroll asks for an edit again: nothing to do then.
        if (!d->insertScroll)
            insert();
        return;
    }
    d->buffer = d->rows[size_t(d->cur)];
    d->dirty.assign(d->buffer.size(), false);
    d->modified = false;
    d->state = DataSetState::Edit;
    notifyEditingChange();
}

void SkeletonTable::insert()
{
    insertRecord(0);
}

// Starts a record that keeps an id from elsewhere. Ids of 0 and below are refused, because
// insertRecord takes 0 to mean that a new id is wanted.
void SkeletonTable::insertCopy(int id)
{
    if (id <= 0)
        fail(QStringLiteral("%1 is not a valid value for field 'SKELETON_ID'").arg(id));
    insertRecord(id);
}

// Starts an insert: lets BeforeScroll run, ends an open edit, then puts an empty row at the place
// of its id and opens the buffer on it. The record itself reaches the store with Post; cancel
// takes the row out again.
void SkeletonTable::insertRecord(int copiedId)
{
    requireActive();
    {
        // Put back to its former value on both ways out, or a BeforeScroll that throws would leave
        // Edit unable to start an insert on an empty table.
        const bool wasInsertScroll = d->insertScroll;
        d->insertScroll = d->rows.empty();
        try {
            if (BeforeScroll)
                BeforeScroll();
            checkBrowseMode();
        } catch (...) {
            d->insertScroll = wasInsertScroll;
            throw;
        }
        d->insertScroll = wasInsertScroll;
    }
    const qint64 id = copiedId > 0 ? copiedId : d->conn->newId(d->nextId);
    if (copiedId == 0)
        d->nextId = id;
    Row r(SkeletonColumns::all().size() + 1);
    r[IdColumn] = QVariant(int(id));
    r[size_t(VersionSlot)] = 0;
    d->insertFrom = d->cur;
    // A copied record takes its place by id; a new one has the highest.
    const auto at =
        std::lower_bound(d->rows.begin(), d->rows.end(), id,
                         [](const Row& row, qint64 v) { return row[IdColumn].toLongLong() < v; });
    // Taken before the insertion, which makes the iterator invalid.
    d->cur = int(at - d->rows.begin());
    d->rows.insert(at, r);
    d->explicitId = copiedId > 0;
    d->buffer = std::move(r);
    d->dirty.assign(d->buffer.size(), false);
    d->modified = false;
    d->bof = d->eof = false;
    d->state = DataSetState::Insert;
    notifyEditingChange();
    notifyDataChange();
    if (AfterScroll)
        AfterScroll();
}

// The prepared statement that writes the given columns: an INSERT of the
// record, or an UPDATE keyed by SKELETON_ID that also checks and bumps the
// row's version. Column names come from the fixed column list only; every
// value is bound. Null, with the error, when it cannot be made.
QSqlQuery* SkeletonTable::statement(bool insert, const std::vector<int>& columns, QSqlError& error)
{
    // The key is the kind of statement and one byte per column, so an UPDATE of SEX and RACE is U,
    // 2, 3. Positions end at 107 and fit a char. Callers must pass the columns in one fixed order
    // to find the statement again.
    QByteArray key(1, insert ? 'I' : 'U');
    for (int c : columns)
        key.append(char(c));
    auto it = d->statements.find(key);
    if (it != d->statements.end())
        return &it.value();
    const auto& cols = SkeletonColumns::all();
    QStringList names, marks;
    for (int c : columns) {
        names << QLatin1Char('"') + cols[size_t(c)].name + QLatin1Char('"');
        marks << QStringLiteral("?");
    }
    const QString version =
        QLatin1Char('"') + SkeletonColumns::rowVersionColumn() + QLatin1Char('"');
    // Joining with "=?," and ending with "=?" turns SEX and RACE into "SEX"=?,"RACE"=?. With
    // versions the UPDATE matches no row once the stored version has moved on.
    QString sql;
    if (insert && columns.empty())
        sql = QStringLiteral("INSERT INTO \"TAData\" DEFAULT VALUES");
    else if (insert)
        sql = QStringLiteral("INSERT INTO \"TAData\" (%1) VALUES (%2)")
                  .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    else if (d->conn->hasRowVersion())
        sql = QStringLiteral("UPDATE \"TAData\" SET %1=?,%2=? WHERE \"SKELETON_ID\"=? AND %2=?")
                  .arg(names.join(QStringLiteral("=?,")), version);
    else
        sql = QStringLiteral("UPDATE \"TAData\" SET %1=? WHERE \"SKELETON_ID\"=?")
                  .arg(names.join(QStringLiteral("=?,")));
    // A closed connection is reported as a connection error, without trying to prepare on it.
    if (!d->db().isOpen()) {
        error = QSqlError(QString(), QString(), QSqlError::ConnectionError);
        return nullptr;
    }
    QSqlQuery q(d->db());
    if (!q.prepare(sql)) {
        error = q.lastError();
        return nullptr;
    }
    // The pointer leads into the hash and holds only until statements is changed again.
    return &d->statements.insert(key, q).value();
}

// Lets callers tell a lost connection, after which reconnect() may help, from a write that failed
// for another reason.
void SkeletonTable::throwWriteError(const QString& message, const QSqlError& error) const
{
    if (d->conn->isLost(error))
        throw EConnectionLost(message.toStdString());
    throw ETableWriteError(message.toStdString());
}

// Replaces the connection and keeps rows, cursor and buffer, so an open edit can be posted again.
// The new one is opened before the old one is given up. During a batch it refuses, because the
// batch's earlier writes went with the old transaction.
void SkeletonTable::reconnect()
{
    requireActive();
    if (d->inBatch)
        fail(QStringLiteral("%1: the connection was lost during a batch; its writes are gone")
                 .arg(d->where()));
    auto conn = std::make_unique<TableConnection>(d->conn->location());
    conn->open(d->password, d->readOnly);
    // The prepared statements belong to the connection that was lost.
    d->statements.clear();
    d->conn = std::move(conn);
}

QString SkeletonTable::recordName(const Row& r) const
{
    const QString name = r[NameColumn].toString();
    return name.isEmpty() ? r[IdColumn].toString()
                          : QStringLiteral("%1 (%2)").arg(r[IdColumn].toString(), name);
}

// Writes the record being edited, by itself or in the open batch. A busy
// store is waited for and the write tried again a few times. An update whose row was changed since
// it was read writes nothing and throws ERecordChanged.
void SkeletonTable::writeRecord()
{
    Row& r = d->buffer;
    const bool insert = d->state == DataSetState::Insert;
    const bool server = d->conn->isServer();
    // On a file its own sequence gives the id, read back after the insert;
    // the server's was reserved by the insert, and a copy keeps its own.
    const bool idBound = !insert || server || d->explicitId;
    const bool versioned = d->conn->hasRowVersion();
    // An insert writes the columns that have a value, plus the id when it is bound; an update
    // writes the changed columns only.
    std::vector<int> written;
    for (int i = 0; i < VersionSlot; ++i)
        if (insert ? (i == IdColumn ? idBound : r[size_t(i)].isValid()) : bool(d->dirty[size_t(i)]))
            written.push_back(i);
    // writeResults relies on this early return: the analysis it set is still there afterwards and
    // is then recorded by itself.
    if (written.empty() && !insert)
        return;
    const QString failed = QStringLiteral("Cannot post record %1 to %2: %3");
    // Refuses before anything is written, so that no change goes in without the history row it
    // should have.
    requireHistory(failed.arg(r[IdColumn].toString(), d->where(), QString()));
    d->conn->prepareWrites();
    // The history's row of this post: the record's values when it is made,
    // else what changed from the stored record (an analysis's row also when
    // nothing did).
    std::vector<HistoryEntry> events;
    if (d->history) {
        const qint64 id = r[IdColumn].toLongLong();
        if (insert) {
            QJsonObject details = d->insertDetails;
            details.insert(QStringLiteral("values"), valuesOf(r));
            events.push_back(newEntry(id, d->insertEvent, details));
        } else {
            // Marks the result columns by position, worked out once.
            static const std::vector<bool> isResult = [] {
                std::vector<bool> result(SkeletonColumns::all().size(), false);
                const QStringList names = SkeletonColumns::resultColumns();
                for (size_t i = 0; i < result.size(); ++i)
                    result[i] = names.contains(SkeletonColumns::all()[i].name);
                return result;
            }();
            const Row& before = d->rows[size_t(d->cur)];
            const auto text = [](const QVariant& v) {
                return v.isValid() ? QJsonValue(formatValue(v)) : QJsonValue(QJsonValue::Null);
            };
            // An analysis's row holds its results whole; the other columns
            // posted with them (the window's edit) are changes.
            QJsonObject changes;
            bool resultsChanged = false;
            for (int i : written) {
                const QVariant& was = before[size_t(i)];
                const QVariant& now = r[size_t(i)];
                // A value that was set and then set back is written but is no change for the
                // history. Values of different types are compared by their text, so an int 3
                // equals a double 3.
                if (was.isValid() == now.isValid() &&
                    (!was.isValid() ||
                     (was.typeId() == now.typeId() ? was == now
                                                   : formatValue(was) == formatValue(now))))
                    continue;
                if (d->analysis && isResult[size_t(i)])
                    resultsChanged = true;
                else
                    changes.insert(SkeletonColumns::all()[size_t(i)].name,
                                   QJsonArray{text(was), text(now)});
            }
            if (d->analysis) {
                events.push_back(newEntry(id, HistoryEvent::Analysed,
                                          analysisDetails(*d->analysis, resultsChanged, changes)));
            } else if (!changes.isEmpty()) {
                events.push_back(
                    newEntry(id, HistoryEvent::Edited, {{QStringLiteral("changes"), changes}}));
            }
        }
    }
    QSqlError error;
    QSqlQuery* prepared = statement(insert, written, error);
    if (!prepared)
        throwWriteError(failed.arg(r[IdColumn].toString(), d->where(), d->conn->reason(error)),
                        error);
    QSqlQuery& q = *prepared;
    int pos = 0;
    // The order must match the placeholders in statement(): the columns, then the new version, the
    // id and the version expected.
    for (int i : written)
        q.bindValue(pos++, r[size_t(i)]);
    const qint64 version = r[size_t(VersionSlot)].toLongLong();
    if (!insert) {
        if (versioned)
            q.bindValue(pos++, version + 1);
        q.bindValue(pos++, r[IdColumn]);
        if (versioned)
            q.bindValue(pos++, version);
    }

    // The change and its history are one transaction; so are a copied
    // record and the server's sequence it moves.
    const bool own = !d->inBatch && (!events.empty() || (insert && d->explicitId && server));
    // Changed means that the record is still there but the UPDATE did not match it, Gone that it
    // is not there.
    enum class Outcome { Written, Changed, Gone } outcome = Outcome::Written;
    QVariant newId;
    // Each attempt repeats the whole transaction, because a rollback takes the record and its
    // history row together.
    for (int attempt = 1;; ++attempt) {
        outcome = Outcome::Written;
        error = own ? d->conn->begin() : QSqlError();
        if (!error.isValid()) {
            if (!q.exec()) {
                error = q.lastError();
            } else if (insert && !idBound) {
                newId = q.lastInsertId();
            } else if (!insert && q.numRowsAffected() != 1) {
                // The UPDATE names the id and, with versions, the version, so a miss does not say
                // which of them failed; asking for the id alone does.
                QSqlQuery exists(d->db());
                exists.prepare(QStringLiteral("SELECT 1 FROM \"TAData\" WHERE \"SKELETON_ID\"=?"));
                exists.addBindValue(r[IdColumn]);
                if (!exists.exec())
                    error = exists.lastError();
                outcome = exists.next() ? Outcome::Changed : Outcome::Gone;
            }
            q.finish();
        }
        // The events were made with the id that was expected; the store's own id must be in them
        // before append hashes their fields.
        if (newId.isValid())
            for (HistoryEntry& e : events)
                e.skeletonId = newId.toLongLong();
        // A history row that cannot be written undoes the record's change too, and this failure is
        // not tried again.
        if (!error.isValid() && own && outcome == Outcome::Written)
            try {
                if (insert && d->explicitId && server)
                    d->conn->afterExplicitIds();
                RecordHistory::append(*d->conn, events);
            } catch (const ETableError& e) {
                d->conn->rollback();
                throw ETableWriteError(
                    failed.arg(r[IdColumn].toString(), d->where(), QString::fromUtf8(e.what()))
                        .toStdString());
            }
        if (!error.isValid() && own)
            error = outcome == Outcome::Written ? d->conn->commit() : QSqlError();
        // This also ends the transaction of an update that matched no row.
        if (own && (error.isValid() || outcome != Outcome::Written))
            d->conn->rollback();
        // A batch is not retried here: a rollback would take its earlier writes along.
        if (d->inBatch || !d->conn->isTransient(error) || attempt == TableConnection::WriteAttempts)
            break;
        TableConnection::pauseBeforeRetry(attempt);
    }
    if (error.isValid())
        throwWriteError(failed.arg(r[IdColumn].toString(), d->where(), d->conn->reason(error)),
                        error);
    if (outcome == Outcome::Gone)
        throw ERecordGone(failed
                              .arg(r[IdColumn].toString(), d->where(),
                                   QStringLiteral("the record no longer exists"))
                              .toStdString());
    if (outcome == Outcome::Changed) {
        const QString message =
            failed.arg(recordName(r), d->where(),
                       QStringLiteral("someone else changed it since it was shown"));
        // The other change comes on screen under the user's own, which stay
        // to be posted again or cancelled.
        if (refreshCurrent()) {
            const Row& stored = d->rows[size_t(d->cur)];
            // The version and the slots the user did not change take the stored values. Say the
            // buffer had version 4 and someone stored 5: the buffer now expects 5, so a second
            // post goes through unless the record changes again.
            for (size_t i = 0; i < stored.size(); ++i)
                if (i == size_t(VersionSlot) || !d->dirty[i])
                    r[i] = stored[i];
            notifyDataChange();
        }
        throw ERecordChanged(message.toStdString());
    }
    // commitBatch moves the sequence past such ids later, once for the whole batch.
    if (insert && d->explicitId && !own)
        d->idsGivenInBatch = true;
    // Queued only now, so a write that failed leaves no history row waiting.
    if (d->inBatch)
        queueHistory(std::move(events));
    d->analysis.reset();
    if (newId.isValid())
        r[IdColumn] = QVariant(newId.toInt());
    // Follows the bump made by the UPDATE, so that the next edit expects the right version.
    if (!insert && versioned)
        r[size_t(VersionSlot)] = version + 1;
}

// Stores the edit and then brings rows up to date from the buffer. If writeRecord throws, nothing
// after it runs: the table stays in edit or insert state with the buffer kept, so the user can
// post again or cancel.
void SkeletonTable::Post()
{
    if (!d->editing())
        return;
    forEachSource([&](DataSource* s) { s->updateRecord(); });
    writeRecord();
    const bool inserted = d->state == DataSetState::Insert;
    // Putting rows back by position works for updates; an insert shifts the rows, so a rollback
    // then reloads the table.
    if (d->inBatch && inserted)
        d->batchReload = true;
    else if (d->inBatch)
        d->batchUndo.emplace_back(d->cur, d->rows[size_t(d->cur)]);
    d->rows[size_t(d->cur)] = d->buffer;
    // A copied record may carry a high id: after 50 is posted, nextId is at least 51.
    if (inserted)
        d->nextId = std::max(d->nextId, d->buffer[IdColumn].toLongLong() + 1);
    d->explicitId = false;
    d->state = DataSetState::Browse;
    d->modified = false;
    notifyEditingChange();
}

// Drops the edit; the stored row in rows was not touched, so it simply shows again. For an insert
// the placeholder goes and the cursor returns to where it stood, limited to the rows there are.
void SkeletonTable::cancel()
{
    if (!d->editing())
        return;
    if (d->state == DataSetState::Insert) {
        d->rows.erase(d->rows.begin() + d->cur);
        d->cur = d->rows.empty() ? -1 : std::clamp(d->insertFrom, 0, int(d->rows.size()) - 1);
        d->eof = d->bof = d->rows.empty();
    }
    d->state = DataSetState::Browse;
    d->modified = false;
    d->explicitId = false;
    d->buffer.clear();
    notifyEditingChange();
    notifyDataChange();
}

// Deletes the current record. A record still being inserted is only cancelled, and an empty table
// is left alone. The store is changed first and the row leaves memory after that has succeeded, so
// a refused delete leaves the record in place.
void SkeletonTable::remove()
{
    requireActive();
    if (d->state == DataSetState::Insert) {
        cancel();
        endScroll();
        return;
    }
    if (d->rows.empty())
        return;
    const QVariant id = d->rows[size_t(d->cur)][IdColumn];
    const QString failed = QStringLiteral("Cannot delete record %1 from %2: %3");
    requireHistory(failed.arg(id.toString(), d->where(), QString()));
    d->conn->prepareWrites();
    // The record's history stays, its last row saying what it held.
    std::vector<HistoryEntry> events;
    // The values come from the row as read, not from the buffer: unposted changes were not part of
    // the stored record.
    if (d->history)
        events.push_back(newEntry(id.toLongLong(), HistoryEvent::Deleted,
                                  {{QStringLiteral("values"), valuesOf(d->rows[size_t(d->cur)])}}));
    const bool own = !d->inBatch && !events.empty();
    const QSqlError e = own ? d->conn->beginWithRetry() : QSqlError();
    if (e.isValid())
        fail(failed.arg(id.toString(), d->where(), d->conn->reason(e)));
    QSqlQuery q(d->db());
    q.prepare(QStringLiteral("DELETE FROM \"TAData\" WHERE \"SKELETON_ID\"=?"));
    q.addBindValue(id);
    if (!q.exec()) {
        const QString reason = d->conn->reason(q.lastError());
        if (own)
            d->conn->rollback();
        fail(failed.arg(id.toString(), d->where(), reason));
    }
    q.finish();
    if (own) {
        try {
            RecordHistory::append(*d->conn, events);
            // A refused commit is thrown inside the try so that the rollback below covers it as
            // well.
            if (const QSqlError c = d->conn->commit(); c.isValid())
                fail(failed.arg(id.toString(), d->where(), d->conn->reason(c)));
        } catch (const ETableError&) {
            d->conn->rollback();
            throw;
        }
    } else if (d->inBatch) {
        queueHistory(std::move(events));
    }
    if (d->inBatch)
        d->batchReload = true;
    // The id stays taken: the file's sequence keeps it, and so does nextId.
    d->nextId = std::max(d->nextId, id.toLongLong() + 1);
    if (d->editing()) {
        d->state = DataSetState::Browse;
        d->modified = false;
        d->buffer.clear();
        notifyEditingChange();
    }
    d->rows.erase(d->rows.begin() + d->cur);
    // The same position now holds the next record; after the last one was deleted the cursor moves
    // back by one.
    d->cur = d->rows.empty() ? -1 : std::min(d->cur, int(d->rows.size()) - 1);
    d->bof = d->cur <= 0;
    d->eof = d->rows.empty();
    endScroll();
}

// Finds out by trying: it makes a write that changes nothing and rolls it back. reason may be null
// and is set only when the answer is no.
bool SkeletonTable::isWritable(QString* reason) const
{
    const auto no = [&](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (!d->active)
        return no(QStringLiteral("table TAData is not open"));
    // The batch holds the connection's transaction, and the probe would need one of its own.
    if (d->inBatch)
        return true;
    if (isServer()) {
        // A write the server must check the rights of, though it touches no row.
        if (const QSqlError e = d->conn->begin(); e.isValid())
            return no(e.text());
        QSqlQuery probe(d->db());
        QString error;
        if (!probe.exec(
                QStringLiteral("UPDATE \"TAData\" SET \"SKELETON_ID\"=\"SKELETON_ID\" WHERE 1=0")))
            error = probe.lastError().text();
        probe.finish();
        d->conn->rollback();
        return error.isEmpty() ? true : no(error);
    }
    // On a file, BEGIN IMMEDIATE asks for the write lock, and writing user_version back with its
    // own value is a real write that leaves no difference.
    QSqlQuery q(d->db());
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return no(q.lastError().text());
    const int version = q.value(0).toInt();
    q.finish();
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return no(q.lastError().text());
    QString error;
    if (!q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)))
        error = q.lastError().text();
    q.exec(QStringLiteral("ROLLBACK"));
    q.finish();
    return error.isEmpty() ? true : no(error);
}

// Leaves edit or insert state before a move: a changed record is posted, an
// unchanged one is dropped.
void SkeletonTable::checkBrowseMode()
{
    if (!d->editing())
        return;
    // This may set modified, as a source can still hand in text, so it must come before the test.
    forEachSource([&](DataSource* s) { s->updateRecord(); });
    if (d->modified)
        Post();
    else
        cancel();
}

// The cursor moves start here. An exception from the handler or from the post stops the move
// before cur changes, so the user stays on a record that could not be stored.
void SkeletonTable::beginScroll()
{
    requireActive();
    if (BeforeScroll)
        BeforeScroll();
    checkBrowseMode();
}

void SkeletonTable::endScroll()
{
    notifyDataChange();
    if (AfterScroll)
        AfterScroll();
}

void SkeletonTable::first()
{
    beginScroll();
    d->cur = d->rows.empty() ? -1 : 0;
    d->bof = true;
    d->eof = d->rows.empty();
    endScroll();
}

// Leaves eof false when there are rows; next() has to be called once more to set it.
void SkeletonTable::last()
{
    beginScroll();
    d->cur = int(d->rows.size()) - 1;
    d->bof = d->rows.empty();
    d->eof = d->rows.empty();
    endScroll();
}

// Moves on one row, or sets eof when there is none. With three rows and cur at 2, the first call
// keeps cur and sets eof and still ends in endScroll; a second call returns before it.
void SkeletonTable::next()
{
    beginScroll();
    if (d->cur + 1 < int(d->rows.size())) {
        ++d->cur;
        d->bof = d->eof = false;
    } else {
        if (d->eof)
            return;
        d->eof = true;
    }
    endScroll();
}

// Mirrors next() at the other end. After first() or a load bof is already set, so prior() on row 0
// returns before endScroll.
void SkeletonTable::prior()
{
    beginScroll();
    if (d->cur > 0) {
        --d->cur;
        d->bof = d->eof = false;
    } else {
        if (d->bof)
            return;
        d->bof = true;
    }
    endScroll();
}

bool SkeletonTable::eof() const
{
    return d->eof;
}

bool SkeletonTable::bof() const
{
    return d->bof;
}

int SkeletonTable::recordCount() const
{
    return int(d->rows.size());
}

int SkeletonTable::recNo() const
{
    return d->cur;
}

void SkeletonTable::moveTo(int row)
{
    requireActive();
    if (row < 0 || row >= int(d->rows.size()))
        fail(QStringLiteral("Row %1 is outside table TAData").arg(row));
    // The row is remembered by id, because ending the open edit can shift positions: dropping a
    // placeholder at row 2 turns row 5 into row 4.
    const qint64 id = d->rows[size_t(row)][IdColumn].toLongLong();
    beginScroll();
    // The post or cancel before the move may have dropped an unposted insert.
    const int target = d->find(id);
    if (target >= 0)
        d->cur = target;
    d->bof = d->eof = false;
    endScroll();
}

// A row outside the table gives null, but an unknown field throws even then. The row being edited
// shows the buffer.
QVariant SkeletonTable::valueAt(int row, const QString& field) const
{
    const int col = requireField(field);
    if (row < 0 || row >= int(d->rows.size()))
        return {};
    if (row == d->cur && d->editing())
        return d->buffer[size_t(col)];
    return d->rows[size_t(row)][size_t(col)];
}

// row must be a valid position. Returns false when ending the open edit removed the very record
// asked for, an unposted insert; endScroll is then not called.
bool SkeletonTable::locateRow(int row)
{
    const qint64 id = d->rows[size_t(row)][IdColumn].toLongLong();
    beginScroll();
    const int target = d->find(id);
    if (target < 0)
        return false;
    d->cur = target;
    d->bof = d->eof = false;
    endScroll();
    return true;
}

// Locating the current record is a full move too: an open edit is posted or dropped and both
// scroll handlers run.
bool SkeletonTable::LocateId(int id)
{
    requireActive();
    const int row = d->find(id);
    return row >= 0 && locateRow(row);
}

// Goes through the rows in id order and takes the first match, with the edited name counting for
// the current record. Upper and lower case are alike.
bool SkeletonTable::locateNamePrefix(const QString& text)
{
    requireActive();
    for (int row = 0; row < int(d->rows.size()); ++row) {
        const QVariant& name = (row == d->cur && d->editing()) ? d->buffer[NameColumn]
                                                               : d->rows[size_t(row)][NameColumn];
        if (name.toString().startsWith(text, Qt::CaseInsensitive))
            return locateRow(row);
    }
    return false;
}

QStringList SkeletonTable::fieldNames() const
{
    QStringList names;
    for (const SkeletonColumn& c : SkeletonColumns::all())
        names << c.name;
    return names;
}

// Tried as given first, so that a name already in upper case costs no conversion; -1 when neither
// form is known.
int SkeletonTable::fieldIndex(const QString& name) const
{
    auto it = d->index.constFind(name);
    if (it == d->index.constEnd())
        it = d->index.constFind(name.toUpper());
    return it == d->index.constEnd() ? -1 : it.value();
}

bool SkeletonTable::hasField(const QString& name) const
{
    return fieldIndex(name) >= 0;
}

int SkeletonTable::requireField(const QString& name) const
{
    const int col = fieldIndex(name);
    if (col < 0)
        fail(QStringLiteral("Field '%1' not found in table TAData").arg(name));
    return col;
}

FieldType SkeletonTable::fieldType(const QString& name) const
{
    return d->types[size_t(requireField(name))];
}

QVariant SkeletonTable::value(const QString& name) const
{
    return valueOf(requireField(name));
}

QString SkeletonTable::displayText(const QString& name) const
{
    return formatValue(value(name));
}

// Gives the one spelling of a value for display, for the history and for the engine. A double gets
// the shortest text that reads back to the same number, so 0.1 is "0.1" and 3.0 is "3"; null gives
// an empty text.
QString SkeletonTable::formatValue(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return v.toString();
    }
}

QVariant SkeletonTable::textToValue(const QString& name, const QString& text) const
{
    return textAt(requireField(name), text);
}

// Turns text into a value of the column's type or throws. Empty text means null. Blanks are kept
// in text columns and trimmed for numbers, so a single space is a value in the one and null in the
// other.
QVariant SkeletonTable::textAt(int col, const QString& text) const
{
    const FieldType type = d->types[size_t(col)];
    const QString column = SkeletonColumns::all()[size_t(col)].name;
    if (type == FieldType::String) {
        // A server refuses a NUL outright; the other controls garble a
        // terminal or a report. Tab and line breaks are plain text.
        for (int i = 0; i < text.size(); ++i) {
            // A NUL as the third character is reported as U+0000 at position 3.
            const char16_t c = text[i].unicode();
            if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
                fail(QStringLiteral("the control character U+%1 at position %2 is not allowed in "
                                    "field '%3'")
                         .arg(int(c), 4, 16, QLatin1Char('0'))
                         .arg(i + 1)
                         .arg(column));
        }
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    bool ok = false;
    if (type == FieldType::Float) {
        // The C locale makes the decimal sign a point whatever the user's settings; "inf" and
        // "nan" parse but are refused as not finite.
        const double v = QLocale::c().toDouble(t, &ok);
        if (!ok || !std::isfinite(v))
            fail(QStringLiteral("'%1' is not a valid floating point value for field '%2'")
                     .arg(text, column));
        return QVariant(v);
    }
    // Whole numbers must be written as such: "3" passes, "3.0" does not.
    const qint64 v = t.toLongLong(&ok, 10);
    if (!ok)
        fail(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(text, column));
    if (!inRange(type, v))
        fail(QStringLiteral("%1 is not a valid value for field '%2': out of range").arg(t, column));
    return QVariant(int(v));
}

// Does the work of textAt for values that already have a type. A text takes the path of typed
// text; a real number for an integer column is rounded, halves away from zero, so 2.5 is stored as
// 3.
QVariant SkeletonTable::convert(int col, const QVariant& v) const
{
    if (!v.isValid() || v.isNull())
        return {};
    const FieldType type = d->types[size_t(col)];
    const QString& column = SkeletonColumns::all()[size_t(col)].name;
    const int id = v.typeId();
    if (id == QMetaType::QString)
        return textAt(col, v.toString());
    if (type == FieldType::String)
        return QVariant(formatValue(v));
    bool ok = false;
    const double real = v.toDouble(&ok);
    if (!ok || !std::isfinite(real))
        fail(QStringLiteral("'%1' is not a valid value for field '%2'").arg(v.toString(), column));
    if (type == FieldType::Float)
        return QVariant(real);
    // Only real numbers need rounding; other types go straight to a whole number rather than by
    // way of the double.
    const qint64 i =
        (id == QMetaType::Double || id == QMetaType::Float) ? std::llround(real) : v.toLongLong();
    if (!inRange(type, i))
        fail(QStringLiteral("%1 is not a valid value for field '%2': out of range")
                 .arg(QString::number(i), column));
    return QVariant(int(i));
}

void SkeletonTable::setValue(const QString& name, const QVariant& v)
{
    const int col = requireField(name);
    writeColumn(col, convert(col, v));
}

void SkeletonTable::setText(const QString& name, const QString& text)
{
    const int col = requireField(name);
    writeColumn(col, textAt(col, text));
}

// Writes on behalf of one link and notes it in writer for the time of the call. The former link is
// put back, also after an exception, because a handler may write another field meanwhile.
void SkeletonTable::setTextByLink(const FieldDataLink* link, const QString& name,
                                  const QString& text)
{
    const FieldDataLink* previous = d->writer;
    d->writer = link;
    try {
        setText(name, text);
    } catch (...) {
        d->writer = previous;
        throw;
    }
    d->writer = previous;
}

// The setters end here; it does not open an edit itself but throws without one. Writing the value
// already in the buffer changes nothing and tells nobody. The dirty flag stays set even if a later
// call writes the old value back.
void SkeletonTable::writeColumn(int col, const QVariant& v)
{
    if (!d->editing())
        fail(QStringLiteral("Table TAData is not in edit or insert mode"));
    if (col == IdColumn)
        fail(QStringLiteral("Field 'SKELETON_ID' cannot be modified"));
    QVariant& slot = d->buffer[size_t(col)];
    if (slot.isValid() == v.isValid() && (!v.isValid() || slot == v))
        return;
    slot = v;
    d->dirty[size_t(col)] = true;
    d->modified = true;
    forEachSource([&](DataSource* s) { s->notifyFieldChange(col, d->writer); });
}

bool SkeletonTable::isModified() const
{
    return d->modified;
}

// Starts a transaction that holds the posts and deletes until commitBatch or rollbackBatch. An
// open edit is ended before it begins, so a change posted there stays stored even if the batch is
// rolled back.
void SkeletonTable::beginBatch()
{
    requireActive();
    if (d->inBatch)
        fail(QStringLiteral("A batch is already open on table TAData"));
    checkBrowseMode();
    d->conn->prepareWrites();
    const QSqlError e = d->conn->beginWithRetry();
    if (e.isValid())
        fail(QStringLiteral("%1: %2").arg(d->where(), e.text()));
    d->inBatch = true;
    d->idsGivenInBatch = false;
    d->idFloor = 0;
    d->batchUndo.clear();
    d->batchReload = false;
}

qint64 SkeletonTable::lastIdGiven() const
{
    requireActive();
    return d->conn->lastIdGiven();
}

// Makes the ids up to id count as used, even if no record in the batch has them; the highest of
// several calls counts.
void SkeletonTable::keepIdsAbove(qint64 id)
{
    if (!d->inBatch)
        fail(QStringLiteral("No batch is open on table TAData"));
    d->idFloor = std::max(d->idFloor, id);
    d->idsGivenInBatch = true;
}

// Posts an open edit into the batch, moves the id sequence if ids were given, writes the waiting
// history rows and commits. The history must go before the commit to be in the same transaction.
// If the post fails, the batch stays open for the caller to end; a failure in the later steps
// rolls it back and throws.
void SkeletonTable::commitBatch()
{
    if (!d->inBatch)
        return;
    checkBrowseMode();
    QString error;
    try {
        if (d->idsGivenInBatch)
            d->conn->afterExplicitIds(d->idFloor);
        flushHistory();
    } catch (const ETableError& e) {
        error = QString::fromUtf8(e.what());
    }
    if (error.isEmpty())
        if (const QSqlError e = d->conn->commit(); e.isValid())
            error = QStringLiteral("%1: %2").arg(d->where(), e.text());
    if (!error.isEmpty()) {
        rollbackBatch();
        throw ETableWriteError(error.toStdString());
    }
    d->inBatch = false;
    d->batchUndo.clear();
    // With a floor of 100 nextId is at least 101; without one the term is 1 and changes nothing.
    d->nextId = std::max(d->nextId, d->idFloor + 1);
}

// Undoes the batch in the store and in memory. After an insert or a delete the table is reloaded,
// which puts the cursor on the first row; after updates alone the open edit is dropped and the
// saved rows are put back.
void SkeletonTable::rollbackBatch()
{
    if (!d->inBatch)
        return;
    d->conn->rollback();
    d->inBatch = false;
    d->pendingHistory.clear();
    d->pendingCarried.clear();
    d->analysis.reset();
    d->statements.clear();
    if (d->batchReload) {
        reload();
    } else {
        cancel();
        // Backwards, because a row posted twice was saved twice: for the states A, B, C the list
        // holds A then B, and A must be written last.
        for (auto undo = d->batchUndo.rbegin(); undo != d->batchUndo.rend(); ++undo)
            d->rows[size_t(undo->first)] = std::move(undo->second);
    }
    d->batchUndo.clear();
    notifyEditingChange();
    notifyDataChange();
}

// History

AnalysisSource AnalysisSource::of(const TParameterSource& parameters)
{
    // A loaded set gives its own path and hash; without one the file name stands alone and the
    // hash is empty.
    const std::string& path = parameters.Set ? parameters.Set->Path : parameters.FileName;
    return {QFileInfo(QString::fromStdString(path)).absoluteFilePath(),
            parameters.Set ? QString::fromStdString(parameters.Set->Sha256) : QString()};
}

// Decides whether this table writes history, and creates the history table where it is lacking. A
// store open for reading only gets none and no reason. A role without the right to create gets a
// reason in historyMissing, which requireHistory turns into a refusal of writes. Creation and the
// starting rows are one transaction, so a failure halfway leaves no half-filled table behind.
void SkeletonTable::ensureHistory()
{
    d->history = false;
    d->historyMissing.clear();
    if (d->conn->isReadOnly())
        return;
    d->author = RecordHistory::authorOf(*d->conn);
    if (RecordHistory::exists(*d->conn)) {
        d->history = true;
        // Without the newer index the history is written all the same, only
        // slower: a file that cannot take it now is upgraded at a later open.
        RecordHistory::upgradeIndex(*d->conn);
        return;
    }
    if (d->conn->isServer()) {
        QSqlQuery q(d->db());
        // A probe that fails to run does not end here: creating is then tried, and its own error
        // tells.
        if (q.exec(QStringLiteral("SELECT has_schema_privilege(current_schema(), 'CREATE')")) &&
            q.next() && !q.value(0).toBool()) {
            d->historyMissing = QStringLiteral(
                "the database has no history table TAData_History, and this role may not "
                "create it (the database's owner adds it by opening the database once)");
            return;
        }
    }
    const QSqlError e = d->conn->beginWithRetry();
    if (e.isValid())
        fail(QStringLiteral("%1: %2").arg(d->where(), d->conn->reason(e)));
    try {
        d->conn->lockSchema();
        // Asked again under the lock, as another program may have created the table since the
        // first look.
        if (!RecordHistory::exists(*d->conn)) {
            RecordHistory::create(*d->conn);
            // Each record as it stands is where its history starts, read a
            // page of records at a time so that a big table is never held whole.
            constexpr int Page = 1000;
            // Starting from the lowest int includes ids below zero.
            qint64 from = std::numeric_limits<int>::min();
            // got starts at Page to enter the loop, and a short page ends it: 2500 records come as
            // 1000, 1000 and 500, while 2000 need a third, empty page.
            for (int got = Page; got == Page;) {
                QSqlQuery q = pageFrom(from, Page);
                std::vector<HistoryEntry> entries;
                for (got = 0; q.next(); ++got) {
                    const Row row = readRow(q);
                    // The next page starts after the last id read, so no record is taken twice.
                    from = row[IdColumn].toLongLong() + 1;
                    entries.push_back(newEntry(row[IdColumn].toLongLong(), HistoryEvent::Start,
                                               {{QStringLiteral("values"), valuesOf(row)}}));
                }
                if (q.lastError().isValid())
                    fail(QStringLiteral("%1: %2").arg(d->where(), d->conn->reason(q.lastError())));
                q.finish();
                RecordHistory::append(*d->conn, entries);
            }
        }
        if (const QSqlError c = d->conn->commit(); c.isValid())
            fail(QStringLiteral("%1: %2").arg(d->where(), d->conn->reason(c)));
    } catch (...) {
        d->conn->rollback();
        throw;
    }
    d->history = true;
}

// The record's columns as texts, without its id, its version and its nulls; a column that is
// absent stands for null.
QJsonObject SkeletonTable::valuesOf(const Row& row) const
{
    QJsonObject values;
    const auto& cols = SkeletonColumns::all();
    for (int i = IdColumn + 1; i < VersionSlot; ++i)
        if (row[size_t(i)].isValid())
            values.insert(cols[size_t(i)].name, formatValue(row[size_t(i)]));
    return values;
}

// Puts the JSON object together from text. analysis holds finished members without braces, so new
// results beside an edited SEX give {"changed":true,"changes":{"SEX":["M","F"]}, followed by
// analysis and the closing brace.
QString SkeletonTable::analysisDetails(const QString& analysis, bool changed,
                                       const QJsonObject& otherChanges)
{
    QString details =
        changed ? QStringLiteral("{\"changed\":true,") : QStringLiteral("{\"changed\":false,");
    if (!otherChanges.isEmpty())
        details += QStringLiteral("\"changes\":") +
                   QString::fromUtf8(QJsonDocument(otherChanges).toJson(QJsonDocument::Compact)) +
                   QLatin1Char(',');
    return details + analysis + QLatin1Char('}');
}

// Written as text straight away: a batch writes one for every record. The
// results are the values of the result columns in the table's order, so the
// row holds no names (the reader names them again).
QString SkeletonTable::analysisMembers(const std::vector<std::pair<int, QVariant>>& values,
                                       const AnalysisSource& source)
{
    // For each result column in order, its position in the table: 79 to 107 with the present
    // layout.
    static const std::vector<int> resultOrder = [] {
        std::vector<int> order;
        const std::vector<SkeletonColumn>& all = SkeletonColumns::all();
        for (const QString& name : SkeletonColumns::resultColumns())
            order.push_back(
                int(std::find_if(all.begin(), all.end(),
                                 [&](const SkeletonColumn& c) { return c.name == name; }) -
                    all.begin()));
        return order;
    }();
    const auto json = [](const QString& s) {
        return QString::fromStdString(JsonString(s.toStdString()));
    };
    // Names can be left out only if all the result columns are there in exactly this order.
    // Otherwise an object with names is written, and there the nulls are left out.
    const bool inOrder =
        values.size() == resultOrder.size() &&
        std::equal(values.begin(), values.end(), resultOrder.begin(),
                   [](const auto& value, int column) { return value.first == column; });
    // Records analysed one after another often share their source, so its JSON is made anew only
    // when the path or the hash differs.
    if (d->analysisSource.path != source.path || d->analysisSource.sha256 != source.sha256 ||
        d->analysisPrefix.isEmpty()) {
        d->analysisSource = source;
        d->analysisPrefix = QStringLiteral("\"parameters\":{\"path\":%1,\"sha256\":%2},")
                                .arg(json(source.path), json(source.sha256));
    }
    QString text;
    // An estimate to avoid growing the string again and again; a wrong one costs time only.
    text.reserve(d->analysisPrefix.size() + 16 + qsizetype(values.size()) * 12);
    text += d->analysisPrefix;
    text += inOrder ? QStringLiteral("\"results\":[") : QStringLiteral("\"results\":{");
    bool first = true;
    for (const auto& [column, value] : values) {
        if (!inOrder && !value.isValid())
            continue;
        if (!first)
            text += QLatin1Char(',');
        first = false;
        if (!inOrder)
            text += json(SkeletonColumns::all()[size_t(column)].name) + QLatin1Char(':');
        // In the array a null must take its place, or the values after it would move to other
        // columns.
        if (!value.isValid()) {
            text += QLatin1String("null");
            continue;
        }
        // Results are rounded, so a batch spells the same few numbers again
        // and again; a number so spelt needs no escaping, anything else may.
        if (value.typeId() == QMetaType::Double) {
            const auto number = std::bit_cast<quint64>(value.toDouble()); // -0 is not 0
            auto it = d->spelt.constFind(number);
            if (it == d->spelt.cend()) {
                // Bounds the memory used; spellings that are cleared are simply made again.
                if (d->spelt.size() > 4096)
                    d->spelt.clear();
                it = d->spelt.insert(number, formatValue(value));
            }
            text += QLatin1Char('"');
            text += it.value();
            text += QLatin1Char('"');
            continue;
        }
        const QString shown = formatValue(value);
        const bool plain = std::all_of(shown.begin(), shown.end(), [](QChar c) {
            return c.unicode() >= 0x20 && c != QLatin1Char('"') && c != QLatin1Char('\\');
        });
        if (plain) {
            text += QLatin1Char('"');
            text += shown;
            text += QLatin1Char('"');
        } else {
            text += json(shown);
        }
    }
    text += inOrder ? QLatin1Char(']') : QLatin1Char('}');
    return text;
}

HistoryEntry SkeletonTable::newEntry(qint64 id, const QString& event,
                                     const QJsonObject& details) const
{
    return newEntry(id, event,
                    QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact)));
}

// Leaves the history id at 0 and both hashes empty; append works out the hashes when the row is
// written.
HistoryEntry SkeletonTable::newEntry(qint64 id, const QString& event, const QString& details) const
{
    HistoryEntry e;
    e.skeletonId = id;
    e.time = RecordHistory::timeNow();
    e.event = event;
    e.who = d->author.who;
    e.host = d->author.host;
    e.program = d->author.program;
    e.details = details;
    return e;
}

// Refuses a write whose history could not be kept. A table open for reading only has no reason
// text and passes here, so addHistory checks that case itself.
void SkeletonTable::requireHistory(const QString& failed) const
{
    if (!d->history && !d->historyMissing.isEmpty())
        throw ETableWriteError((failed + d->historyMissing).toStdString());
}

// Holds rows back during a batch, marking each as carried or not; the two vectors run in step and
// must stay equally long.
void SkeletonTable::queueHistory(std::vector<HistoryEntry> entries, bool carried)
{
    for (HistoryEntry& e : entries) {
        d->pendingHistory.push_back(std::move(e));
        d->pendingCarried.push_back(carried);
    }
    // A long batch writes its rows on the way, so they never pile up.
    constexpr size_t Waiting = 1000;
    if (d->pendingHistory.size() >= Waiting)
        try {
            // Written inside the batch's transaction, so a rollback still takes these rows away.
            flushHistory();
        } catch (const ETableError& e) {
            throw ETableWriteError(e.what());
        }
}

// The lists are emptied only after append has succeeded; after a failure the rows stay until
// rollbackBatch or close drops them.
void SkeletonTable::flushHistory()
{
    if (d->pendingHistory.empty())
        return;
    RecordHistory::append(*d->conn, d->pendingHistory, d->pendingCarried);
    d->pendingHistory.clear();
    d->pendingCarried.clear();
}

// d->history tells only whether this table writes the history; a store open for reading only may
// still hold one.
bool SkeletonTable::hasHistory() const
{
    requireActive();
    return d->history || RecordHistory::exists(*d->conn);
}

// Reads from the store, so rows still waiting in a batch are not among the result.
std::vector<HistoryEntry> SkeletonTable::history(qint64 id, const QString& since) const
{
    requireActive();
    return RecordHistory::read(*d->conn, id, since);
}

// Stays in force for later inserts until it is set again. writeRecord adds "values" to a copy of
// details, replacing a member of that name.
void SkeletonTable::setInsertEvent(const QString& event, const QJsonObject& details)
{
    d->insertEvent = event;
    d->insertDetails = details;
}

RecordHistory::Author SkeletonTable::author() const
{
    return d->author;
}

// row must be a valid position. The stored row is read, not the buffer, and null columns are
// absent from the map.
std::map<QString, QString> SkeletonTable::storedTexts(int row) const
{
    std::map<QString, QString> texts;
    const QJsonObject values = valuesOf(d->rows[size_t(row)]);
    for (auto it = values.begin(); it != values.end(); ++it)
        texts[it.key()] = it.value().toString();
    return texts;
}

// Records an event by itself, without a change to the record. Whether a record with this id exists
// is not looked up here.
void SkeletonTable::addHistory(qint64 id, const QString& event, const QJsonObject& details)
{
    requireActive();
    const QString failed = QStringLiteral("Cannot record the %1 of record %2 in %3: ")
                               .arg(event, QString::number(id), d->where());
    requireHistory(failed);
    if (!d->history)
        throw ETableWriteError(
            (failed + QStringLiteral("it is open for reading only")).toStdString());
    addEntry(newEntry(id, event, details));
}

// In a batch the row waits with the others; alone it gets its own transaction. Errors at begin and
// commit go through throwWriteError, so a lost connection can be told apart there.
void SkeletonTable::addEntry(HistoryEntry entry)
{
    const QString failed = QStringLiteral("Cannot record the %1 of record %2 in %3: ")
                               .arg(entry.event, QString::number(entry.skeletonId), d->where());
    std::vector<HistoryEntry> entries{std::move(entry)};
    if (d->inBatch) {
        queueHistory(std::move(entries));
        return;
    }
    const QSqlError e = d->conn->beginWithRetry();
    if (e.isValid())
        throwWriteError(failed + d->conn->reason(e), e);
    try {
        RecordHistory::append(*d->conn, entries);
    } catch (const ETableError& error) {
        d->conn->rollback();
        throw ETableWriteError(error.what());
    }
    if (const QSqlError c = d->conn->commit(); c.isValid()) {
        d->conn->rollback();
        throwWriteError(failed + d->conn->reason(c), c);
    }
}

// Takes over rows that already have their hashes, as for a copied record; marked as carried, they
// keep them in append. A batch is required, so that the rows are stored or undone together with
// whatever else it writes.
void SkeletonTable::carryHistory(const std::vector<HistoryEntry>& entries)
{
    if (!d->inBatch)
        fail(QStringLiteral("No batch is open on table TAData"));
    requireHistory(QStringLiteral("Cannot copy the history into %1: ").arg(d->where()));
    if (d->history)
        queueHistory(entries, true);
}

// Columns by the engine's names

// The engine names the same few columns for every record: remember them.
int SkeletonTable::accessField(const std::string& name)
{
    const auto it = d->accessIndex.find(name);
    if (it != d->accessIndex.end())
        return it->second;
    // An unknown name throws here and is not remembered.
    const int col = requireField(QString::fromStdString(name));
    d->accessIndex.emplace(name, col);
    return col;
}

// Null for a closed table or one without a current record; during an edit the unposted value.
QVariant SkeletonTable::valueOf(int col) const
{
    if (!d->active || d->cur < 0)
        return {};
    return d->current()[size_t(col)];
}

// Null counts as 0, so a caller that must tell the two apart asks FieldIsNull. Text may have
// blanks around it but must be a whole number; a real number is rounded, 2.6 to 3.
int SkeletonTable::integerOf(const QVariant& v, const QString& column)
{
    if (!v.isValid())
        return 0;
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const int i = v.toString().trimmed().toInt(&ok);
        if (!ok)
            fail(QStringLiteral("'%1' is not a valid integer value for field '%2'")
                     .arg(v.toString(), column));
        return i;
    }
    if (v.typeId() == QMetaType::Double)
        return int(std::llround(v.toDouble()));
    return v.toInt();
}

// A copy with the version as its last element; during an edit it holds the unposted values. Empty
// without a current record, which a RecordSnapshot reads as null in every column.
std::vector<QVariant> SkeletonTable::currentValues() const
{
    if (!d->active || d->cur < 0)
        return {};
    return d->current();
}

// Stores one record's analysis as a single edit and post. The values are converted before the
// cursor moves, so an unknown column or a value out of range leaves the record and cursor as they
// were. LocateId then ends an open edit, and the analysis text is set for writeRecord to record
// with the post.
void SkeletonTable::writeResults(int id, const StoredResults& results, const AnalysisSource& source)
{
    requireActive();
    std::vector<std::pair<int, QVariant>> values;
    values.reserve(results.Columns.size());
    for (const StoredResults::Column& c : results.Columns) {
        const int column = accessField(c.Name);
        values.emplace_back(column, c.Value ? convert(column, QVariant(*c.Value)) : QVariant());
    }
    if (!LocateId(id))
        fail(QStringLiteral("No record with SKELETON_ID %1 in table TAData").arg(id));
    Edit();
    if (d->history)
        d->analysis = analysisMembers(values, source);
    // The results were computed from the record as it was read: when the post is
    // refused, none of them stays in the edit to be stored by a later post beside
    // other inputs. The record's own results are shown again.
    std::vector<std::pair<QVariant, bool>> before;
    // Keeps the value and dirty flag of each result slot before it is overwritten, since a scroll
    // handler may already have opened an edit and made changes.
    before.reserve(values.size());
    for (const auto& [column, value] : values)
        before.emplace_back(d->buffer[size_t(column)], d->dirty[size_t(column)]);
    try {
        for (const auto& [column, value] : values)
            writeColumn(column, value);
        // writeRecord clears analysis after a write, so a text still there means that the post had
        // no column to write.
        Post();
        // Nothing changed, so nothing was posted: the analysis is still recorded.
        if (d->analysis) {
            const QString details = analysisDetails(*d->analysis, false, {});
            d->analysis.reset();
            addEntry(newEntry(id, HistoryEvent::Analysed, details));
        }
    } catch (...) {
        d->analysis.reset();
        if (d->editing() && d->cur >= 0) {
            const Row& shown = d->rows[size_t(d->cur)];
            for (size_t i = 0; i < values.size(); ++i) {
                const size_t column = size_t(values[i].first);
                // A slot that had an unposted change gets that change back; the others take the
                // stored value, which a refused post may have just read again.
                d->buffer[column] = before[i].second ? before[i].first : shown[column];
                d->dirty[column] = before[i].second;
            }
            // Other columns may still have unposted changes, so the flag is worked out from all of
            // them.
            d->modified = std::find(d->dirty.begin(), d->dirty.end(), true) != d->dirty.end();
            notifyDataChange();
        }
        throw;
    }
}

RecordScores SkeletonTable::recordScores() const
{
    RecordScores record;
    if (!d->active || d->cur < 0)
        return record;
    return scoresOf(d->current());
}

// A row outside the table gives an empty record. The current row goes through current(), so
// unposted values count for it.
RecordScores SkeletonTable::recordScoresAt(int row) const
{
    requireActive();
    if (row < 0 || row >= int(d->rows.size()))
        return {};
    return scoresOf(row == d->cur ? d->current() : d->rows[size_t(row)]);
}

RecordScores SkeletonTable::scoresOf(const Row& row) const
{
    // The score columns' positions, once for every table, in the order of
    // their names: each record's scores are then added at the end.
    static const std::vector<std::pair<int, std::string>> scoreColumns = [] {
        std::vector<std::pair<int, std::string>> columns;
        const std::vector<SkeletonColumn>& all = SkeletonColumns::all();
        for (const SkeletonTrait& trait : SkeletonColumns::traits())
            for (const QString& name : SkeletonColumns::scoreColumns(trait)) {
                const auto at = std::find_if(all.begin(), all.end(), [&](const SkeletonColumn& c) {
                    return c.name == name;
                });
                columns.emplace_back(int(at - all.begin()), name.toStdString());
            }
        // The sorting makes the hint at end() right for each insertion; it must be the same order
        // as that of the keys in Scores.
        std::sort(columns.begin(), columns.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
        return columns;
    }();
    RecordScores record;
    const auto text = [&](int column) { return formatValue(row[size_t(column)]).toStdString(); };
    record.SkeletonID = integerOf(row[size_t(IdColumn)], QStringLiteral("SKELETON_ID"));
    record.Name = text(NameColumn);
    record.Sex = text(requireField(QStringLiteral("SEX")));
    record.Race = text(requireField(QStringLiteral("RACE")));
    record.Hazard = text(requireField(QStringLiteral("HAZARDFUNC")));
    for (const auto& [column, name] : scoreColumns) {
        // A null score becomes 0 in the record, as integerOf gives it.
        const QVariant& value = row[size_t(column)];
        // The column's name only for the message of a text that is no integer.
        const int score = value.typeId() == QMetaType::QString
                              ? integerOf(value, QString::fromStdString(name))
                              : integerOf(value, QString());
        record.Scores.emplace_hint(record.Scores.end(), name, score);
    }
    return record;
}

// The name is found through the cache and null reads as 0; the column's own name is passed along
// for the message about a text that is no whole number.
int SkeletonTable::FieldAsInteger(const std::string& name)
{
    const int col = accessField(name);
    return integerOf(valueOf(col), SkeletonColumns::all()[size_t(col)].name);
}

std::string SkeletonTable::FieldAsText(const std::string& name)
{
    return formatValue(valueOf(accessField(name))).toStdString();
}

bool SkeletonTable::FieldIsNull(const std::string& name)
{
    return !valueOf(accessField(name)).isValid();
}

// Needs an open edit, like the other setters; writeColumn throws otherwise. A real number for an
// integer column is rounded by convert.
void SkeletonTable::SetFieldReal(const std::string& name, double value)
{
    const int col = accessField(name);
    writeColumn(col, convert(col, QVariant(value)));
}

void SkeletonTable::SetFieldInteger(const std::string& name, int value)
{
    const int col = accessField(name);
    writeColumn(col, convert(col, QVariant(value)));
}

// The text follows the rules of typed input, so an empty one stores null and a number column
// refuses what it cannot read.
void SkeletonTable::SetFieldText(const std::string& name, const std::string& value)
{
    const int col = accessField(name);
    writeColumn(col, textAt(col, QString::fromStdString(value)));
}

// Data sources

void SkeletonTable::attach(DataSource* source)
{
    // Attaching twice has no effect, so a source is told once per change. The pointer is not
    // owned.
    if (std::find(d->sources.begin(), d->sources.end(), source) == d->sources.end())
        d->sources.push_back(source);
}

// Does nothing for a source that is not attached. It may be called from within a notification, as
// forEachSource walks a copy.
void SkeletonTable::detach(DataSource* source)
{
    d->sources.erase(std::remove(d->sources.begin(), d->sources.end(), source), d->sources.end());
}

// Sent when another record may have become current or its values may have been replaced as a
// whole; a single field goes through notifyFieldChange.
void SkeletonTable::notifyDataChange()
{
    forEachSource([&](DataSource* s) { s->notifyDataChange(); });
}

// Sent when the table enters or leaves an edit; the new state is already set by then, so a source
// can ask for it.
void SkeletonTable::notifyEditingChange()
{
    forEachSource([&](DataSource* s) { s->notifyEditingChange(); });
}

} // namespace vetra

#include "SkeletonTable.h"

#include "DataSource.h"
#include "EngineErrors.h"
#include "SkeletonColumns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace vetra {

namespace
{

using Row = std::vector<QVariant>;

constexpr int IdColumn = 0;
constexpr int NameColumn = 1;

[[noreturn]] void fail(const QString& message)
{
    throw ETableError(message.toStdString());
}

QString quoted(const QString& file)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(file) + QLatin1Char('"');
}

FieldType typeFromDeclaration(const QString& column, const QString& declared)
{
    const QString t = declared.toUpper();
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

std::atomic<int> connectionCounter{0};

} // namespace

struct SkeletonTable::Impl {
    QString file;
    QString connection;
    bool active = false;
    DataSetState state = DataSetState::Inactive;
    std::vector<FieldType> types; // per column of SkeletonColumns::all()
    QHash<QString, int> index;    // upper-case name -> column
    std::vector<Row> rows;        // ordered by SKELETON_ID
    int cur = -1;
    bool eof = true;
    bool bof = true;
    Row buffer;
    std::vector<bool> dirty;
    bool modified = false;
    int insertFrom = -1;
    qint64 nextId = 1;
    bool inBatch = false;
    bool insertScroll = false; // BeforeScroll of an insert into an empty table
    const FieldDataLink* writer = nullptr;
    std::vector<DataSource*> sources;
    QHash<QByteArray, QSqlQuery> statements; // by the set of columns written
    QSqlDatabase database;
    std::unordered_map<std::string, int> accessIndex; // names the engine asked for

    QSqlDatabase db() const { return database; }
    bool editing() const { return state == DataSetState::Edit || state == DataSetState::Insert; }
    const Row& current() const { return editing() ? buffer : rows[size_t(cur)]; }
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
    const std::vector<DataSource*> sources = d->sources;
    for (DataSource* s : sources)
        if (std::find(d->sources.begin(), d->sources.end(), s) != d->sources.end())
            f(s);
}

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
    setDatabaseFile(QDir(dir).filePath(defaultFileName()));
}

void SkeletonTable::setDatabaseFile(const QString& file)
{
    if (d->active)
        fail(QStringLiteral("Cannot change the database file of an open table"));
    d->file = file;
}

QString SkeletonTable::databaseFile() const
{
    return d->file;
}

namespace
{

// Reads the declared column types of TAData through a read-only connection, so
// that a foreign or damaged file is never written. Throws naming the file or
// the first missing column.
std::vector<FieldType> checkExistingFile(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot open %1: %2").arg(quoted(file), f.errorString()));
    const QByteArray header = f.read(16);
    f.close();
    if (header != QByteArray("SQLite format 3\0", 16))
        fail(QStringLiteral("%1 is not a database file").arg(quoted(file)));

    const QString name = QStringLiteral("vetra-check-%1").arg(connectionCounter++);
    std::vector<FieldType> types;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            error = QStringLiteral("Cannot open %1: %2").arg(quoted(file), db.lastError().text());
        } else {
            QSqlQuery q(db);
            QHash<QString, QString> declared;
            if (!q.exec(QStringLiteral("PRAGMA table_info(\"TAData\")"))) {
                error = QStringLiteral("%1 is not a database file: %2")
                            .arg(quoted(file), q.lastError().text());
            } else {
                while (q.next())
                    declared.insert(q.value(1).toString().toUpper(), q.value(2).toString());
                if (declared.isEmpty()) {
                    error = QStringLiteral("Table TAData not found in %1").arg(quoted(file));
                } else {
                    for (const SkeletonColumn& c : SkeletonColumns::all()) {
                        if (!declared.contains(c.name)) {
                            error = QStringLiteral("Column %1 is missing from table TAData in %2")
                                        .arg(c.name, quoted(file));
                            break;
                        }
                        types.push_back(typeFromDeclaration(c.name, declared.value(c.name)));
                    }
                }
            }
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty())
        fail(error);
    return types;
}

QSqlQuery exec(const QSqlDatabase& db, const QString& sql, const QString& file)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        fail(QStringLiteral("%1: %2").arg(quoted(file), q.lastError().text()));
    return q;
}

} // namespace

void SkeletonTable::open()
{
    if (d->active)
        return;
    if (d->file.isEmpty())
        fail(QStringLiteral("No database file given for table TAData"));
    const QFileInfo info(d->file);
    const bool create = !info.exists() || (info.isFile() && info.size() == 0);
    std::vector<FieldType> types = d->types;
    if (!create)
        types = checkExistingFile(d->file);
    else if (!info.absoluteDir().exists())
        fail(QStringLiteral("Cannot create %1: the folder does not exist").arg(quoted(d->file)));

    d->connection = QStringLiteral("vetra-table-%1").arg(connectionCounter++);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->connection);
        db.setDatabaseName(d->file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        try {
            if (!db.open())
                fail(QStringLiteral("Cannot open %1: %2")
                         .arg(quoted(d->file), db.lastError().text()));
            exec(db, QStringLiteral("PRAGMA journal_mode=WAL"), d->file);
            // In WAL mode NORMAL keeps every commit atomic and the file consistent
            // after a crash; it only skips the sync of each commit.
            exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"), d->file);
            if (create) {
                if (!db.transaction())
                    fail(QStringLiteral("%1: %2").arg(quoted(d->file), db.lastError().text()));
                QSqlQuery q(db);
                if (!q.exec(SkeletonColumns::createTableSql())) {
                    const QString e = q.lastError().text();
                    db.rollback();
                    fail(QStringLiteral("Cannot create table TAData in %1: %2")
                             .arg(quoted(d->file), e));
                }
                if (!db.commit())
                    fail(QStringLiteral("%1: %2").arg(quoted(d->file), db.lastError().text()));
            }
        } catch (...) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(d->connection);
            d->connection.clear();
            throw;
        }
    }
    d->database = QSqlDatabase::database(d->connection, false);
    d->types = types;
    d->active = true;
    d->state = DataSetState::Browse;
    try {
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

void SkeletonTable::reload()
{
    const auto& cols = SkeletonColumns::all();
    QStringList names;
    for (const SkeletonColumn& c : cols)
        names << QLatin1Char('"') + c.name + QLatin1Char('"');
    QSqlQuery q(d->db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM \"TAData\" ORDER BY \"SKELETON_ID\"")
                    .arg(names.join(QLatin1Char(',')))))
        fail(QStringLiteral("%1: %2").arg(quoted(d->file), q.lastError().text()));
    std::vector<Row> rows;
    const int n = int(cols.size());
    while (q.next()) {
        Row r(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            r[size_t(i)] = normalizeStored(d->types[size_t(i)], q.value(i));
        rows.push_back(std::move(r));
    }
    q.finish();
    qint64 next = rows.empty() ? 1 : rows.back()[IdColumn].toLongLong() + 1;
    QSqlQuery seq(d->db());
    if (seq.exec(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'TAData'")) &&
        seq.next())
        next = std::max(next, seq.value(0).toLongLong() + 1);
    seq.finish();

    d->rows = std::move(rows);
    d->nextId = next;
    d->state = DataSetState::Browse;
    d->modified = false;
    d->cur = d->rows.empty() ? -1 : 0;
    d->bof = true;
    d->eof = d->rows.empty();
}

void SkeletonTable::close()
{
    if (!d->active)
        return;
    if (d->inBatch) {
        d->db().rollback();
        d->inBatch = false;
    }
    d->statements.clear();
    d->database.close();
    d->database = QSqlDatabase();
    QSqlDatabase::removeDatabase(d->connection);
    d->connection.clear();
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

void SkeletonTable::edit()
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
    requireActive();
    {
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
    // Another program may have added records to the file since it was opened.
    QSqlQuery seq(d->db());
    if (seq.exec(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'TAData'")) &&
        seq.next())
        d->nextId = std::max(d->nextId, seq.value(0).toLongLong() + 1);
    seq.finish();
    Row r(SkeletonColumns::all().size());
    r[IdColumn] = QVariant(int(d->nextId));
    d->insertFrom = d->cur;
    d->rows.push_back(r);
    d->cur = int(d->rows.size()) - 1;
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
// record, or an UPDATE keyed by SKELETON_ID. Column names come from the fixed
// column list only; every value is bound.
QSqlQuery& SkeletonTable::statement(bool insert, const std::vector<int>& columns)
{
    QByteArray key(1, insert ? 'I' : 'U');
    for (int c : columns)
        key.append(char(c));
    auto it = d->statements.find(key);
    if (it != d->statements.end())
        return it.value();
    const auto& cols = SkeletonColumns::all();
    QStringList names, marks;
    for (int c : columns) {
        names << QLatin1Char('"') + cols[size_t(c)].name + QLatin1Char('"');
        marks << QStringLiteral("?");
    }
    const QString sql = insert
                            ? QStringLiteral("INSERT INTO \"TAData\" (%1) VALUES (%2)")
                                  .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                            : QStringLiteral("UPDATE \"TAData\" SET %1 WHERE \"SKELETON_ID\"=?")
                                  .arg(names.join(QStringLiteral("=?,")) + QStringLiteral("=?"));
    QSqlQuery q(d->db());
    if (!q.prepare(sql))
        fail(QStringLiteral("%1: %2").arg(quoted(d->file), q.lastError().text()));
    return d->statements.insert(key, q).value();
}

void SkeletonTable::writeRecord()
{
    const Row& r = d->buffer;
    const bool insert = d->state == DataSetState::Insert;
    std::vector<int> written;
    for (int i = 0; i < int(r.size()); ++i)
        if (insert ? (i == IdColumn || r[size_t(i)].isValid()) : bool(d->dirty[size_t(i)]))
            written.push_back(i);
    if (written.empty())
        return;
    QSqlQuery& q = statement(insert, written);
    int pos = 0;
    for (int i : written)
        q.bindValue(pos++, r[size_t(i)]);
    if (!insert)
        q.bindValue(pos, r[IdColumn]);

    QSqlDatabase db = d->db();
    const bool own = !d->inBatch;
    if (own && !db.transaction())
        fail(QStringLiteral("Cannot post record %1 to %2: %3")
                 .arg(r[IdColumn].toString(), quoted(d->file), db.lastError().text()));
    QString error;
    if (!q.exec())
        error = q.lastError().text();
    else if (q.numRowsAffected() != 1)
        error = QStringLiteral("the record no longer exists");
    q.finish();
    if (error.isEmpty() && own && !db.commit())
        error = db.lastError().text();
    if (!error.isEmpty()) {
        if (own)
            db.rollback();
        fail(QStringLiteral("Cannot post record %1 to %2: %3")
                 .arg(r[IdColumn].toString(), quoted(d->file), error));
    }
}

void SkeletonTable::post()
{
    if (!d->editing())
        return;
    forEachSource([&](DataSource* s) { s->updateRecord(); });
    writeRecord();
    const bool inserted = d->state == DataSetState::Insert;
    d->rows[size_t(d->cur)] = d->buffer;
    if (inserted)
        d->nextId = std::max(d->nextId, d->buffer[IdColumn].toLongLong() + 1);
    d->state = DataSetState::Browse;
    d->modified = false;
    notifyEditingChange();
}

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
    d->buffer.clear();
    notifyEditingChange();
    notifyDataChange();
}

// Leaves edit or insert state before a move: a changed record is posted, an
// unchanged one is dropped.
void SkeletonTable::checkBrowseMode()
{
    if (!d->editing())
        return;
    forEachSource([&](DataSource* s) { s->updateRecord(); });
    if (d->modified)
        post();
    else
        cancel();
}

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

void SkeletonTable::last()
{
    beginScroll();
    d->cur = int(d->rows.size()) - 1;
    d->bof = d->rows.empty();
    d->eof = d->rows.empty();
    endScroll();
}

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
    const qint64 id = d->rows[size_t(row)][IdColumn].toLongLong();
    beginScroll();
    // The post or cancel before the move may have dropped an unposted insert.
    const int target = d->find(id);
    if (target >= 0)
        d->cur = target;
    d->bof = d->eof = false;
    endScroll();
}

QVariant SkeletonTable::valueAt(int row, const QString& field) const
{
    const int col = requireField(field);
    if (row < 0 || row >= int(d->rows.size()))
        return {};
    if (row == d->cur && d->editing())
        return d->buffer[size_t(col)];
    return d->rows[size_t(row)][size_t(col)];
}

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

bool SkeletonTable::locateId(int id)
{
    requireActive();
    const int row = d->find(id);
    return row >= 0 && locateRow(row);
}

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

QVariant SkeletonTable::textAt(int col, const QString& text) const
{
    const FieldType type = d->types[size_t(col)];
    const QString column = SkeletonColumns::all()[size_t(col)].name;
    if (type == FieldType::String)
        return text.isEmpty() ? QVariant() : QVariant(text);
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    bool ok = false;
    if (type == FieldType::Float) {
        const double v = QLocale::c().toDouble(t, &ok);
        if (!ok || !std::isfinite(v))
            fail(QStringLiteral("'%1' is not a valid floating point value for field '%2'")
                     .arg(text, column));
        return QVariant(v);
    }
    const qint64 v = t.toLongLong(&ok, 10);
    if (!ok)
        fail(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(text, column));
    if (!inRange(type, v))
        fail(QStringLiteral("%1 is not a valid value for field '%2': out of range").arg(t, column));
    return QVariant(int(v));
}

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

void SkeletonTable::beginBatch()
{
    requireActive();
    if (d->inBatch)
        fail(QStringLiteral("A batch is already open on table TAData"));
    checkBrowseMode();
    QSqlDatabase db = d->db();
    if (!db.transaction())
        fail(QStringLiteral("%1: %2").arg(quoted(d->file), db.lastError().text()));
    d->inBatch = true;
}

void SkeletonTable::commitBatch()
{
    if (!d->inBatch)
        return;
    checkBrowseMode();
    QSqlDatabase db = d->db();
    if (!db.commit()) {
        const QString e = db.lastError().text();
        rollbackBatch();
        fail(QStringLiteral("%1: %2").arg(quoted(d->file), e));
    }
    d->inBatch = false;
}

void SkeletonTable::rollbackBatch()
{
    if (!d->inBatch)
        return;
    d->db().rollback();
    d->inBatch = false;
    d->statements.clear();
    reload();
    notifyEditingChange();
    notifyDataChange();
}

// TableAccess

bool SkeletonTable::LocateId(int id)
{
    return locateId(id);
}

// The engine names the same few columns for every record: remember them.
int SkeletonTable::accessField(const std::string& name)
{
    const auto it = d->accessIndex.find(name);
    if (it != d->accessIndex.end())
        return it->second;
    const int col = requireField(QString::fromStdString(name));
    d->accessIndex.emplace(name, col);
    return col;
}

QVariant SkeletonTable::valueOf(int col) const
{
    if (!d->active || d->cur < 0)
        return {};
    return d->current()[size_t(col)];
}

int SkeletonTable::FieldAsInteger(const std::string& name)
{
    const int col = accessField(name);
    const QVariant v = valueOf(col);
    if (!v.isValid())
        return 0;
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const int i = v.toString().trimmed().toInt(&ok);
        if (!ok)
            fail(QStringLiteral("'%1' is not a valid integer value for field '%2'")
                     .arg(v.toString(), SkeletonColumns::all()[size_t(col)].name));
        return i;
    }
    if (v.typeId() == QMetaType::Double)
        return int(std::llround(v.toDouble()));
    return v.toInt();
}

std::string SkeletonTable::FieldAsText(const std::string& name)
{
    return formatValue(valueOf(accessField(name))).toStdString();
}

bool SkeletonTable::FieldIsNull(const std::string& name)
{
    return !valueOf(accessField(name)).isValid();
}

void SkeletonTable::Edit()
{
    edit();
}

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

void SkeletonTable::SetFieldText(const std::string& name, const std::string& value)
{
    const int col = accessField(name);
    writeColumn(col, textAt(col, QString::fromStdString(value)));
}

void SkeletonTable::Post()
{
    post();
}

// Data sources

void SkeletonTable::attach(DataSource* source)
{
    if (std::find(d->sources.begin(), d->sources.end(), source) == d->sources.end())
        d->sources.push_back(source);
}

void SkeletonTable::detach(DataSource* source)
{
    d->sources.erase(std::remove(d->sources.begin(), d->sources.end(), source), d->sources.end());
}

void SkeletonTable::notifyDataChange()
{
    forEachSource([&](DataSource* s) { s->notifyDataChange(); });
}

void SkeletonTable::notifyEditingChange()
{
    forEachSource([&](DataSource* s) { s->notifyEditingChange(); });
}

} // namespace vetra

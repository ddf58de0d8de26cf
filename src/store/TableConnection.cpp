#include "TableConnection.h"

#include "SkeletonColumns.h"
#include "StoreErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QThread>

#include <atomic>

namespace vetra {

namespace
{

std::atomic<int> connectionCounter{0};

// A busy file waits this long per statement before SQLite gives up; the
// server gives up a lock wait after the same time.
constexpr int WaitMilliseconds = 5000;

// Serialises the creation and upgrade of the table among a server's clients.
constexpr qint64 SchemaLockKey = 0x5645545241; // "VETRA"

[[noreturn]] void fail(const QString& message)
{
    throw ETableError(message.toStdString());
}

QString quoted(const QString& file)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(file) + QLatin1Char('"');
}

// The declared types of the 108 columns, in table order; throws naming the
// first one missing. declared: upper-case name -> declared type.
QStringList requireColumns(const QHash<QString, QString>& declared, const QString& where)
{
    QStringList types;
    for (const SkeletonColumn& c : SkeletonColumns::all()) {
        if (!declared.contains(c.name))
            fail(QStringLiteral("Column %1 is missing from table TAData in %2").arg(c.name, where));
        types << declared.value(c.name);
    }
    return types;
}

// Said after an error of SQLite's that a full disk may cause ("disk I/O error").
QString fullDiskNote(const QString& file)
{
    const QStorageInfo disk(QFileInfo(file).absolutePath());
    if (disk.isValid() && disk.bytesAvailable() < 64 * 1024)
        return QStringLiteral(" (the disk is full)");
    return {};
}

// Reads the declared column types of TAData through a read-only connection, so
// that a foreign or damaged file is never written. Throws naming the file or
// the first missing column.
QStringList checkExistingFile(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot open %1: %2").arg(quoted(file), f.errorString()));
    const QByteArray header = f.read(16);
    f.close();
    if (header != QByteArray("SQLite format 3\0", 16))
        fail(QStringLiteral("%1 is not a database file").arg(quoted(file)));

    const QString name = QStringLiteral("vetra-check-%1").arg(connectionCounter++);
    QStringList types;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(WaitMilliseconds));
        if (!db.open()) {
            error = QStringLiteral("Cannot open %1: %2").arg(quoted(file), db.lastError().text());
        } else {
            QSqlQuery q(db);
            QHash<QString, QString> declared;
            if (!q.exec(QStringLiteral("PRAGMA table_info(\"TAData\")"))) {
                // A sound file on a full disk fails here too: SQLite cannot
                // create the files it reads a WAL database through.
                const bool notADatabase = q.lastError().nativeErrorCode() == QLatin1String("26");
                error = (notADatabase ? QStringLiteral("%1 is not a database file: %2")
                                      : QStringLiteral("Cannot read %1: %2"))
                            .arg(quoted(file), q.lastError().text()) +
                        fullDiskNote(file);
            } else {
                while (q.next())
                    declared.insert(q.value(1).toString().toUpper(), q.value(2).toString());
                if (declared.isEmpty()) {
                    error = QStringLiteral("Table TAData not found in %1").arg(quoted(file));
                } else {
                    try {
                        types = requireColumns(declared, quoted(file));
                    } catch (const ETableError& e) {
                        error = QString::fromStdString(e.what());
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

QStringList declaredTypes()
{
    QStringList types;
    for (const SkeletonColumn& c : SkeletonColumns::all())
        types << c.sqlType;
    return types;
}

// libpq's words when the server wants a password it did not get.
bool asksForPassword(const QSqlError& e)
{
    const QString text = e.databaseText() + QLatin1Char(' ') + e.driverText();
    return text.contains(QLatin1String("no password supplied")) ||
           text.contains(QLatin1String("password authentication failed"));
}

} // namespace

TableConnection::TableConnection(DatabaseLocation location) : mLocation(std::move(location)) {}

TableConnection::~TableConnection()
{
    close();
}

const DatabaseLocation& TableConnection::location() const
{
    return mLocation;
}

bool TableConnection::isServer() const
{
    return mLocation.isServer();
}

QString TableConnection::name() const
{
    return isServer() ? mLocation.text : quoted(mLocation.file);
}

bool TableConnection::hasRowVersion() const
{
    return mHasRowVersion;
}

QSqlDatabase TableConnection::database() const
{
    return mDatabase;
}

bool TableConnection::isOpen() const
{
    return !mConnection.isEmpty();
}

QSqlQuery TableConnection::exec(const QString& sql)
{
    QSqlQuery q(mDatabase);
    if (!q.exec(sql))
        fail(QStringLiteral("%1: %2").arg(name(), q.lastError().text()));
    return q;
}

QStringList TableConnection::open(const QString& password)
{
    close();
    mConnection = QStringLiteral("vetra-table-%1").arg(connectionCounter++);
    try {
        return isServer() ? openServer(password) : openFile();
    } catch (...) {
        close();
        throw;
    }
}

void TableConnection::close()
{
    if (mConnection.isEmpty())
        return;
    mDatabase.close();
    mDatabase = QSqlDatabase();
    QSqlDatabase::removeDatabase(mConnection);
    mConnection.clear();
}

QStringList TableConnection::openFile()
{
    const QString& file = mLocation.file;
    const QFileInfo info(file);
    const bool create = !info.exists() || (info.isFile() && info.size() == 0);
    QStringList types = declaredTypes();
    if (!create)
        types = checkExistingFile(file);
    else if (!info.absoluteDir().exists())
        fail(QStringLiteral("Cannot create %1: the folder does not exist").arg(quoted(file)));

    mDatabase = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), mConnection);
    mDatabase.setDatabaseName(file);
    mDatabase.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(WaitMilliseconds));
    if (!mDatabase.open())
        fail(QStringLiteral("Cannot open %1: %2").arg(quoted(file), mDatabase.lastError().text()) +
             fullDiskNote(file));
    {
        QSqlQuery wal(mDatabase);
        if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            fail(QStringLiteral("%1: %2").arg(quoted(file), wal.lastError().text()) +
                 fullDiskNote(file));
    }
    // In WAL mode NORMAL keeps every commit atomic and the file consistent
    // after a crash; it only skips the sync of each commit.
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    if (create) {
        // Another program may be creating the same new file right now.
        if (const QSqlError e = begin(); e.isValid())
            fail(QStringLiteral("%1: %2").arg(quoted(file), e.text()));
        QSqlQuery q(mDatabase);
        if (!q.exec(SkeletonColumns::createTableSql().replace(
                QStringLiteral("CREATE TABLE"), QStringLiteral("CREATE TABLE IF NOT EXISTS")))) {
            const QString e = q.lastError().text();
            rollback();
            fail(QStringLiteral("Cannot create table TAData in %1: %2").arg(quoted(file), e));
        }
        if (const QSqlError e = commit(); e.isValid())
            fail(QStringLiteral("%1: %2").arg(quoted(file), e.text()));
    }
    addRowVersion();
    return types;
}

QStringList TableConnection::openServer(const QString& password)
{
    mDatabase = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), mConnection);
    if (!mDatabase.isValid())
        fail(QStringLiteral("Cannot open %1: the PostgreSQL driver of Qt is not installed "
                            "(libqt6sql6-psql)")
                 .arg(name()));
    mDatabase.setHostName(mLocation.host);
    if (mLocation.port != 0)
        mDatabase.setPort(mLocation.port);
    mDatabase.setUserName(mLocation.user);
    mDatabase.setDatabaseName(mLocation.database);
    // Only values the address parser let through (names and numbers) go here.
    QStringList options = {QStringLiteral("application_name=vetra")};
    options << QStringLiteral("connect_timeout=%1")
                   .arg(mLocation.connectTimeout != 0 ? mLocation.connectTimeout : 10);
    if (!mLocation.sslMode.isEmpty())
        options << QStringLiteral("sslmode=") + mLocation.sslMode;
    if (!mLocation.service.isEmpty())
        options << QStringLiteral("service=") + mLocation.service;
    mDatabase.setConnectOptions(options.join(QLatin1Char(';')));
    if (!mDatabase.open(mLocation.user, password)) {
        const QSqlError e = mDatabase.lastError();
        if (asksForPassword(e))
            throw EPasswordRequired(
                QStringLiteral("Cannot open %1: %2").arg(name(), e.text()).toStdString());
        fail(QStringLiteral("Cannot open %1: %2").arg(name(), e.text()));
    }
    exec(QStringLiteral("SET lock_timeout = %1").arg(WaitMilliseconds));
    // As a file's synchronous=NORMAL: every commit atomic and the database
    // consistent after a crash, only the last fraction of a second of
    // commits not yet on disk; each post no longer waits for a disk sync.
    exec(QStringLiteral("SET synchronous_commit = off"));

    // The table is created, or checked, in one transaction that no other
    // client's creation can interleave with.
    if (const QSqlError e = begin(); e.isValid())
        fail(QStringLiteral("%1: %2").arg(name(), e.text()));
    QStringList types;
    try {
        exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SchemaLockKey));
        QSqlQuery q = exec(QStringLiteral(
            "SELECT upper(a.attname), format_type(a.atttypid, a.atttypmod) FROM pg_attribute a "
            "WHERE a.attrelid = to_regclass('\"TAData\"') AND a.attnum > 0 AND NOT a.attisdropped"));
        QHash<QString, QString> declared;
        while (q.next())
            declared.insert(q.value(0).toString(), q.value(1).toString());
        q.finish();
        if (declared.isEmpty()) {
            exec(SkeletonColumns::createTableSql(true));
            types = declaredTypes();
        } else {
            types = requireColumns(declared, name());
            if (!declared.contains(SkeletonColumns::rowVersionColumn()))
                exec(QStringLiteral("ALTER TABLE \"TAData\" ADD COLUMN \"%1\" INTEGER NOT NULL "
                                    "DEFAULT 0")
                         .arg(SkeletonColumns::rowVersionColumn()));
        }
    } catch (...) {
        rollback();
        throw;
    }
    if (const QSqlError e = commit(); e.isValid())
        fail(QStringLiteral("%1: %2").arg(name(), e.text()));
    return types;
}

// A file written before rows had versions gets the column when it can be
// written; a read-only one is read as it is (nothing can be posted to it).
void TableConnection::addRowVersion()
{
    auto hasColumn = [this] {
        QSqlQuery q = exec(QStringLiteral("PRAGMA table_info(\"TAData\")"));
        while (q.next())
            if (q.value(1).toString().toUpper() == SkeletonColumns::rowVersionColumn())
                return true;
        return false;
    };
    mHasRowVersion = hasColumn();
    if (mHasRowVersion)
        return;
    QSqlError e = begin();
    if (!e.isValid()) {
        if (hasColumn()) {
            mHasRowVersion = true;
            rollback();
            return;
        }
        QSqlQuery q(mDatabase);
        if (q.exec(QStringLiteral("ALTER TABLE \"TAData\" ADD COLUMN \"%1\" INTEGER NOT NULL "
                                  "DEFAULT 0")
                       .arg(SkeletonColumns::rowVersionColumn())))
            e = commit();
        else
            e = q.lastError();
        if (!e.isValid()) {
            mHasRowVersion = true;
            return;
        }
        rollback();
    }
    constexpr int SqliteReadOnly = 8;
    if ((e.nativeErrorCode().toInt() & 0xff) != SqliteReadOnly)
        fail(QStringLiteral("%1: %2").arg(name(), e.text()));
}

QSqlError TableConnection::begin()
{
    QSqlQuery q(mDatabase);
    q.exec(isServer() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    return q.lastError();
}

QSqlError TableConnection::commit()
{
    QSqlQuery q(mDatabase);
    q.exec(QStringLiteral("COMMIT"));
    return q.lastError();
}

void TableConnection::rollback()
{
    QSqlQuery q(mDatabase);
    q.exec(QStringLiteral("ROLLBACK"));
}

bool TableConnection::isTransient(const QSqlError& e) const
{
    if (!e.isValid())
        return false;
    const QString code = e.nativeErrorCode();
    if (isServer())
        // lock_not_available, deadlock_detected, serialization_failure
        return code == QLatin1String("55P03") || code == QLatin1String("40P01") ||
               code == QLatin1String("40001");
    constexpr int SqliteBusy = 5;
    constexpr int SqliteLocked = 6;
    const int primary = code.toInt() & 0xff;
    return primary == SqliteBusy || primary == SqliteLocked;
}

void TableConnection::pauseBeforeRetry(int attempt)
{
    QThread::msleep(100UL * unsigned(attempt));
}

qint64 TableConnection::newId(qint64 atLeast)
{
    QSqlQuery q(mDatabase);
    if (isServer()) {
        if (!q.exec(QStringLiteral(
                "SELECT nextval(pg_get_serial_sequence('\"TAData\"', 'SKELETON_ID'))")) ||
            !q.next())
            fail(QStringLiteral("%1: %2").arg(name(), q.lastError().text()));
        return q.value(0).toLongLong();
    }
    // Another program may have added records to the file since it was opened.
    if (q.exec(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'TAData'")) &&
        q.next())
        atLeast = std::max(atLeast, q.value(0).toLongLong() + 1);
    return atLeast;
}

void TableConnection::afterExplicitIds()
{
    if (!isServer())
        return;
    // nextval keeps the sequence from ever moving back below what it gave out.
    exec(QStringLiteral(
        "SELECT setval(s, GREATEST(nextval(s), (SELECT COALESCE(max(\"SKELETON_ID\"), 0) FROM "
        "\"TAData\"))) FROM (SELECT pg_get_serial_sequence('\"TAData\"', 'SKELETON_ID') AS s) x"));
}

} // namespace vetra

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
#include <QUrl>

#include <atomic>
#include <unistd.h>

namespace vetra
{

namespace
{

std::atomic<int> connectionCounter{0};

// A busy file waits this long per statement before SQLite gives up; the
// server gives up a lock wait after the same time.
constexpr int WaitMilliseconds = 5000;

// A statement the server has not answered in this time is given up, so that a
// hung server stops a run with a message instead of holding it for ever.
constexpr int DefaultServerTimeout = 60; // seconds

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

constexpr int SqliteReadOnly = 8;
constexpr int SqliteCantOpen = 14;

int primaryCode(const QSqlError& e)
{
    return e.nativeErrorCode().toInt() & 0xff;
}

bool folderTakesFiles(const QString& file)
{
    return ::access(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), W_OK) == 0;
}

// Whether this user may write the file and create its journal beside it.
bool canWriteBeside(const QString& file)
{
    const QByteArray path = QFile::encodeName(QFileInfo(file).absoluteFilePath());
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    return ::access(path.constData(), W_OK) == 0 && ::access(folder.constData(), W_OK) == 0;
}

// Opens db on file for reading only; nothing is ever written to the file nor
// created beside it.
QSqlError openForReading(QSqlDatabase& db, const QString& file)
{
    db.setDatabaseName(file);
    db.setConnectOptions(
        QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(WaitMilliseconds));
    if (!db.open())
        return db.lastError();
    return {};
}

// After a first read on db failed with e: a database in write-ahead mode
// needs its shared-memory file beside it. When none is there (nobody has the
// database open) and the folder takes no new file, db is opened again to read
// the file as it is, as unchanging; true then. A full disk is no reason for
// that: its error is said as it is.
bool reopenUnchanging(QSqlDatabase& db, const QString& file, const QSqlError& e)
{
    const int code = primaryCode(e);
    if ((code != SqliteReadOnly && code != SqliteCantOpen) || QFileInfo::exists(file + "-shm") ||
        QFileInfo::exists(file + "-wal") || folderTakesFiles(file))
        return false;
    db.close();
    QUrl uri = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    uri.setQuery(QStringLiteral("immutable=1"));
    db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    db.setConnectOptions(
        QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1")
            .arg(WaitMilliseconds));
    return db.open();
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
        if (const QSqlError e = openForReading(db, file); e.isValid()) {
            error = QStringLiteral("Cannot open %1: %2").arg(quoted(file), e.text());
        } else {
            QSqlQuery q(db);
            QHash<QString, QString> declared;
            const QString tableInfo = QStringLiteral("PRAGMA table_info(\"TAData\")");
            bool read = q.exec(tableInfo);
            if (!read && reopenUnchanging(db, file, q.lastError())) {
                q = QSqlQuery(db);
                read = q.exec(tableInfo);
            }
            if (!read) {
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

// libpq could not reach the server, or the server is starting or stopping:
// another try later may succeed. A server that answered with its refusal
// (no such database or role) said "FATAL" with its reason.
bool cannotReach(const QSqlError& e)
{
    const QString text = e.databaseText() + QLatin1Char(' ') + e.driverText();
    return !text.contains(QLatin1String("FATAL")) ||
           text.contains(QLatin1String("the database system is"));
}

// An update that leaves a row's version as it was (any writer but Vetra, an
// administrator's UPDATE) gets the next one, so that a post of a record read
// before it is refused. Vetra's own posts set the next version themselves.
const QString VersionTrigger = QStringLiteral("TAData_ROW_VERSION");

QStringList versionTriggerSql(bool server)
{
    const QString v = QStringLiteral("\"%1\"").arg(SkeletonColumns::rowVersionColumn());
    if (!server)
        return {QStringLiteral("CREATE TRIGGER IF NOT EXISTS \"%1\" AFTER UPDATE ON \"TAData\" "
                               "FOR EACH ROW WHEN NEW.%2 = OLD.%2 BEGIN UPDATE \"TAData\" SET "
                               "%2 = OLD.%2 + 1 WHERE \"SKELETON_ID\" = NEW.\"SKELETON_ID\"; END")
                    .arg(VersionTrigger, v)};
    return {QStringLiteral("CREATE OR REPLACE FUNCTION \"%1\"() RETURNS trigger LANGUAGE plpgsql "
                           "AS $$ BEGIN NEW.%2 := OLD.%2 + 1; RETURN NEW; END $$")
                .arg(VersionTrigger, v),
            QStringLiteral("CREATE TRIGGER \"%1\" BEFORE UPDATE ON \"TAData\" FOR EACH ROW WHEN "
                           "(NEW.%2 = OLD.%2) EXECUTE FUNCTION \"%1\"()")
                .arg(VersionTrigger, v)};
}

// A lab gives each examiner a role in its group role, which owns the
// database: whichever examiner opens the database first, the table, its id
// sequence (owned by the table, so it follows) and the version trigger's
// function go to that group role, so that every other member can use them.
const QString HandToDatabaseOwner =
    QStringLiteral("DO $$ DECLARE lab name; BEGIN "
                   "SELECT pg_get_userbyid(datdba) INTO lab FROM pg_database "
                   "WHERE datname = current_database(); "
                   "IF lab <> current_user AND pg_has_role(current_user, lab, 'MEMBER') THEN "
                   "EXECUTE format('ALTER TABLE %I OWNER TO %I', 'TAData', lab); "
                   "EXECUTE format('ALTER FUNCTION %I() OWNER TO %I', '%1', lab); "
                   "END IF; END $$")
        .arg(VersionTrigger);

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

bool TableConnection::isReadOnly() const
{
    return mReadOnly;
}

QString TableConnection::diskNote() const
{
    return isServer() ? QString() : vetra::fullDiskNote(mLocation.file);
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

QStringList TableConnection::open(const QString& password, bool readOnly)
{
    close();
    mReadOnly = readOnly;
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
    mPrepared.clear();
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
    const bool create = !mReadOnly && (!info.exists() || (info.isFile() && info.size() == 0));
    QStringList types = declaredTypes();
    if (!create)
        types = checkExistingFile(file);
    else if (!info.absoluteDir().exists())
        fail(QStringLiteral("Cannot create %1: the folder does not exist").arg(quoted(file)));

    mDatabase = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), mConnection);
    // A file this user cannot write, or whose folder takes no journal, is
    // read as it is: switching it to write-ahead mode or upgrading it would
    // fail, and reading needs neither.
    if (!create && !mReadOnly && !canWriteBeside(file))
        mReadOnly = true;
    if (mReadOnly && canWriteBeside(file)) {
        // Asked to read a file that could be written: a connection that
        // changes nothing, but may tidy the journal files beside it away
        // when it closes, as any reader of a write-ahead database does.
        mDatabase.setDatabaseName(file);
        mDatabase.setConnectOptions(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(WaitMilliseconds));
        if (!mDatabase.open())
            fail(QStringLiteral("Cannot open %1: %2")
                     .arg(quoted(file), mDatabase.lastError().text()) +
                 fullDiskNote(file));
        exec(QStringLiteral("PRAGMA query_only = ON"));
        mHasRowVersion = hasRowVersionColumn();
        return types;
    }
    if (mReadOnly) {
        if (const QSqlError e = openForReading(mDatabase, file); e.isValid())
            fail(QStringLiteral("Cannot open %1: %2").arg(quoted(file), e.text()));
        QSqlError e;
        {
            QSqlQuery probe(mDatabase);
            if (!probe.exec(QStringLiteral("PRAGMA schema_version")))
                e = probe.lastError();
        }
        if (e.isValid() && !reopenUnchanging(mDatabase, file, e))
            fail(QStringLiteral("Cannot read %1: %2").arg(quoted(file), e.text()) +
                 fullDiskNote(file));
        mHasRowVersion = hasRowVersionColumn();
        return types;
    }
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
        if (!q.exec(versionTriggerSql(false).constFirst())) {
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
        const QString message = QStringLiteral("Cannot open %1: %2").arg(name(), e.text());
        if (asksForPassword(e))
            throw EPasswordRequired(message.toStdString());
        if (cannotReach(e))
            throw EServerUnreachable(message.toStdString());
        fail(QStringLiteral("Cannot open %1: %2").arg(name(), e.text()));
    }
    // Durability stays as the server's administrator set it: a commit that
    // was confirmed is on disk. The server's notices and warnings would reach
    // the user's terminal; its errors come with the statement that failed.
    exec(QStringLiteral("SET lock_timeout = %1").arg(WaitMilliseconds));
    exec(QStringLiteral("SET statement_timeout = %1").arg(serverTimeout() * 1000));
    exec(QStringLiteral("SET client_min_messages = error"));

    // The table is created, or checked, in one transaction that no other
    // client's creation can interleave with.
    if (const QSqlError e = begin(); e.isValid())
        fail(QStringLiteral("%1: %2").arg(name(), e.text()));
    QStringList types;
    try {
        exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SchemaLockKey));
        QSqlQuery q = exec(QStringLiteral(
            "SELECT upper(a.attname), format_type(a.atttypid, a.atttypmod) FROM pg_attribute a "
            "WHERE a.attrelid = to_regclass('\"TAData\"') AND a.attnum > 0 AND NOT "
            "a.attisdropped"));
        QHash<QString, QString> declared;
        while (q.next())
            declared.insert(q.value(0).toString(), q.value(1).toString());
        q.finish();
        if (declared.isEmpty() && mReadOnly) {
            fail(QStringLiteral("Table TAData not found in %1").arg(name()));
        } else if (declared.isEmpty()) {
            exec(SkeletonColumns::createTableSql(true));
            for (const QString& sql : versionTriggerSql(true))
                exec(sql);
            exec(HandToDatabaseOwner);
            types = declaredTypes();
        } else {
            types = requireColumns(declared, name());
            mHasRowVersion = declared.contains(SkeletonColumns::rowVersionColumn());
            if (!mHasRowVersion && !mReadOnly) {
                mHasRowVersion = true;
                exec(QStringLiteral("ALTER TABLE \"TAData\" ADD COLUMN \"%1\" INTEGER NOT NULL "
                                    "DEFAULT 0")
                         .arg(SkeletonColumns::rowVersionColumn()));
            }
        }
    } catch (...) {
        rollback();
        throw;
    }
    if (const QSqlError e = commit(); e.isValid())
        fail(QStringLiteral("%1: %2").arg(name(), e.text()));
    if (mReadOnly)
        exec(QStringLiteral("SET default_transaction_read_only = on"));
    return types;
}

// A file written before rows had versions gets the column when it can be
// written; a read-only one is read as it is (nothing can be posted to it).
bool TableConnection::hasRowVersionColumn()
{
    QSqlQuery q = exec(QStringLiteral("PRAGMA table_info(\"TAData\")"));
    while (q.next())
        if (q.value(1).toString().toUpper() == SkeletonColumns::rowVersionColumn())
            return true;
    return false;
}

void TableConnection::addRowVersion()
{
    const auto hasColumn = [this] { return hasRowVersionColumn(); };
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
    if (primaryCode(e) != SqliteReadOnly)
        fail(QStringLiteral("%1: %2").arg(name(), e.text()));
}

QSqlError TableConnection::begin()
{
    if (!mDatabase.isOpen())
        return notOpen();
    QSqlQuery q(mDatabase);
    q.exec(isServer() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    return q.lastError();
}

QSqlError TableConnection::beginWithRetry()
{
    QSqlError e;
    for (int attempt = 1;; ++attempt) {
        e = begin();
        if (!isTransient(e) || attempt == WriteAttempts)
            return e;
        pauseBeforeRetry(attempt);
    }
}

QSqlError TableConnection::commit()
{
    if (!mDatabase.isOpen())
        return notOpen();
    QSqlQuery q(mDatabase);
    q.exec(QStringLiteral("COMMIT"));
    return q.lastError();
}

void TableConnection::rollback()
{
    if (mDatabase.isOpen()) {
        QSqlQuery q(mDatabase);
        q.exec(QStringLiteral("ROLLBACK"));
    }
    // Only now: a server refuses to free a statement inside a failed transaction.
    mPrepared.clear();
}

QSqlQuery* TableConnection::prepared(const QString& sql, QSqlError& error)
{
    if (const auto it = mPrepared.find(sql); it != mPrepared.end())
        return &it.value();
    if (!mDatabase.isOpen()) {
        error = notOpen();
        return nullptr;
    }
    QSqlQuery q(mDatabase);
    if (!q.prepare(sql)) {
        error = q.lastError();
        return nullptr;
    }
    return &mPrepared.insert(sql, q).value();
}

// The driver closes a connection the server dropped; a statement on it would
// only warn on the terminal.
QSqlError TableConnection::notOpen() const
{
    return QSqlError(QString(), QStringLiteral("not open"), QSqlError::ConnectionError);
}

bool TableConnection::isLost(const QSqlError& e) const
{
    if (!isServer() || !e.isValid())
        return false;
    if (!mDatabase.isOpen() || e.type() == QSqlError::ConnectionError)
        return true;
    // connection_exception, admin_shutdown, crash_shutdown, cannot_connect_now
    const QString code = e.nativeErrorCode();
    if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P0")))
        return true;
    const QString text = e.databaseText() + QLatin1Char(' ') + e.driverText();
    return text.contains(QLatin1String("server closed the connection")) ||
           text.contains(QLatin1String("no connection to the server")) ||
           text.contains(QLatin1String("terminating connection"));
}

int TableConnection::serverTimeout()
{
    const QString given = qEnvironmentVariable("VETRA_SERVER_TIMEOUT");
    if (given.isEmpty())
        return DefaultServerTimeout;
    bool ok = false;
    const int seconds = given.toInt(&ok);
    if (!ok || seconds < 1 || seconds > 86400)
        fail(QStringLiteral("VETRA_SERVER_TIMEOUT must be a number of seconds from 1 to 86400, "
                            "not '%1'")
                 .arg(given));
    return seconds;
}

QString TableConnection::reason(const QSqlError& e) const
{
    // query_canceled by statement_timeout, lock_not_available by lock_timeout
    const QString code = e.nativeErrorCode();
    if (isServer() && code == QLatin1String("57014") &&
        e.databaseText().contains(QLatin1String("statement timeout")))
        return QStringLiteral("the server did not answer within %1 s (VETRA_SERVER_TIMEOUT sets "
                              "the time)")
            .arg(serverTimeout());
    if (isServer() && code == QLatin1String("55P03"))
        return QStringLiteral("another session held a lock on the table for more than %1 s")
            .arg(WaitMilliseconds / 1000);
    if (!isLost(e))
        return e.text();
    const QString said = e.databaseText().trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    const QString lost = QStringLiteral("the connection to the server was lost");
    return said.isEmpty() ? lost : QStringLiteral("%1 (%2)").arg(lost, said);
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

void TableConnection::prepareWrites()
{
    if (mWritesPrepared || !mHasRowVersion)
        return;
    const QString exists =
        isServer()
            ? QStringLiteral("SELECT 1 FROM pg_trigger WHERE tgrelid = to_regclass('\"TAData\"') "
                             "AND tgname = '%1'")
            : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND "
                             "tbl_name = 'TAData' AND name = '%1'");
    const auto cannotWrite = [this](const QString& why) {
        throw ETableWriteError(QStringLiteral("%1: %2").arg(name(), why).toStdString());
    };
    const auto lost = [this](const QSqlError& e) {
        throw EConnectionLost(QStringLiteral("%1: %2").arg(name(), reason(e)).toStdString());
    };
    auto present = [&] {
        QSqlQuery q(mDatabase);
        if (!q.exec(exists.arg(VersionTrigger))) {
            if (isLost(q.lastError()))
                lost(q.lastError());
            cannotWrite(reason(q.lastError()));
        }
        return q.next();
    };
    if (!mDatabase.isOpen())
        lost(notOpen());
    if (present()) {
        mWritesPrepared = true;
        return;
    }
    const QSqlError e = beginWithRetry();
    if (isLost(e))
        lost(e);
    if (e.isValid())
        cannotWrite(reason(e));
    try {
        if (isServer())
            exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SchemaLockKey));
        if (!present())
            for (const QString& sql : versionTriggerSql(isServer())) {
                QSqlQuery q(mDatabase);
                if (q.exec(sql))
                    continue;
                // A writer who may not change the table (not its owner)
                // writes without; its owner adds the trigger.
                constexpr auto InsufficientPrivilege = "42501";
                if (isServer() &&
                    q.lastError().nativeErrorCode() == QLatin1String(InsufficientPrivilege)) {
                    rollback();
                    mWritesPrepared = true;
                    return;
                }
                cannotWrite(reason(q.lastError()));
            }
        if (const QSqlError c = commit(); c.isValid())
            cannotWrite(reason(c));
    } catch (const EConnectionLost&) {
        throw;
    } catch (const ETableError& failure) {
        rollback();
        throw ETableWriteError(failure.what());
    }
    mWritesPrepared = true;
}

void TableConnection::lockSchema()
{
    if (isServer())
        exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SchemaLockKey));
}

void TableConnection::checkIntegrity()
{
    if (isServer())
        return; // the server keeps its own pages whole
    QSqlQuery q(mDatabase);
    if (!q.exec(QStringLiteral("PRAGMA quick_check")))
        fail(QStringLiteral("%1: %2").arg(name(), q.lastError().text()));
    QStringList problems;
    while (q.next())
        problems << q.value(0).toString();
    if (q.lastError().isValid())
        fail(QStringLiteral("%1: %2").arg(name(), q.lastError().text()));
    if (problems != QStringList{QStringLiteral("ok")})
        fail(QStringLiteral("%1: database disk image is malformed (%2)")
                 .arg(name(), problems.mid(0, 3).join(QStringLiteral("; "))));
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
    if (q.exec(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'TAData'")) && q.next())
        atLeast = std::max(atLeast, q.value(0).toLongLong() + 1);
    return atLeast;
}

qint64 TableConnection::lastIdGiven()
{
    QSqlQuery q(mDatabase);
    const QString sql =
        isServer() ? QStringLiteral("SELECT COALESCE(pg_sequence_last_value(pg_get_serial_sequence("
                                    "'\"TAData\"', 'SKELETON_ID')::regclass), 0)")
                   : QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'TAData'");
    if (!q.exec(sql))
        fail(QStringLiteral("%1: %2").arg(name(), reason(q.lastError())));
    return q.next() ? q.value(0).toLongLong() : 0;
}

void TableConnection::afterExplicitIds(qint64 atLeast)
{
    QSqlQuery q(mDatabase);
    if (isServer()) {
        // nextval keeps the sequence from ever moving back below what it gave out.
        q.prepare(QStringLiteral(
            "SELECT setval(s, GREATEST(nextval(s), (SELECT COALESCE(max(\"SKELETON_ID\"), 0) FROM "
            "\"TAData\"), ?)) FROM (SELECT pg_get_serial_sequence('\"TAData\"', 'SKELETON_ID') AS "
            "s) x"));
        q.addBindValue(atLeast);
        if (!q.exec())
            fail(QStringLiteral("%1: %2").arg(name(), reason(q.lastError())));
        return;
    }
    // A file's sequence follows the ids written by itself.
    if (atLeast <= 0)
        return;
    q.prepare(QStringLiteral("UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = 'TAData'"));
    q.addBindValue(atLeast);
    bool ok = q.exec();
    if (ok && q.numRowsAffected() == 0) {
        q.prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('TAData', ?)"));
        q.addBindValue(atLeast);
        ok = q.exec();
    }
    if (!ok)
        fail(QStringLiteral("%1: %2").arg(name(), reason(q.lastError())));
}

} // namespace vetra

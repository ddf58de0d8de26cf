/*
 * Provides the databases the tests run on and ways to query them. TestStore takes a SQLite path or
 * creates a database on the shared server, found through the info file that the environment names,
 * and runs each statement on a short-lived Qt connection. PrivateServer drives the cluster script
 * as a child process for everything, SQL included, and keeps an info file of its own. Failed steps
 * are reported through gtest expectations, which do not stop the caller, so an empty result can
 * follow.
 */
#include "TestStores.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

namespace vetra {

namespace
{

// Numbers both the connection names and the shared server's databases, so neither repeats within a
// process; gaps in either series are normal.
std::atomic<int> counter{0};

// Looks up one "key=value" line. The '=' is part of the prefix compared, so a key does not match a
// longer one that starts the same; for "user" the value begins at offset 5. The result is empty
// when the variable is unset or no line matches.
QString infoValue(const QString& key)
{
    const QString file = qEnvironmentVariable("VETRA_TEST_PG");
    if (file.isEmpty())
        return {};
    QFile f(file);
    // Run by ctest, the server must be there: its absence is a failure.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << "no test server info in " << file.toStdString();
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    return {};
}

// The socket folder is percent-encoded because it stands in the query part: /tmp/pg becomes
// %2Ftmp%2Fpg. The user and database go in as they are, so they must need no encoding.
QString serverUrl(const QString& user, const QString& database,
                  const QString& socket = testServerSocket())
{
    return QStringLiteral("postgresql://%1@/%2?host=%3")
        .arg(user, database, QString::fromUtf8(QUrl::toPercentEncoding(socket)));
}

QString clusterScript()
{
    return QStringLiteral(VETRA_SOURCE_DIR "/tests/pg/pg-test-cluster");
}

template <typename F> QVariant withConnection(const QString& url, bool server, F f)
{
    const QString name = QStringLiteral("test-inspect-%1").arg(counter++);
    QVariant result;
    {
        QSqlDatabase db;
        if (server) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(testServerSocket());
            db.setUserName(testServerUser());
            db.setDatabaseName(url);
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(url);
        }
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        result = f(q);
        q.finish();
        db.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery left on a connection when it is removed, which is why
    // both live in the inner block.
    QSqlDatabase::removeDatabase(name);
    return result;
}

QVariant run(const QString& target, bool server, const QString& sql)
{
    return withConnection(target, server, [&](QSqlQuery& q) {
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        // A statement that yields no row, such as CREATE DATABASE, gives an invalid QVariant.
        return q.next() ? q.value(0) : QVariant();
    });
}

} // namespace

std::string storeKindName(StoreKind kind)
{
    return kind == StoreKind::File ? "File" : "Server";
}

QString testServerSocket()
{
    // Read once per process: later calls get the same answer, even if the info file or the
    // variable changes.
    static const QString dir = infoValue(QStringLiteral("dir"));
    return dir;
}

QString testServerUser()
{
    static const QString user = infoValue(QStringLiteral("user"));
    return user;
}

TestStore::TestStore(StoreKind kind, const QString& name) : FKind(kind)
{
    EXPECT_TRUE(FDir.isValid());
    if (kind == StoreKind::File) {
        FUrl = FDir.filePath(name);
        return;
    }
    if (testServerSocket().isEmpty())
        return;
    // The process id keeps test programs running side by side on one server apart: process 4711
    // with the counter at 3 gets vetra_test_4711_3. The statement runs from the postgres database,
    // as the new one does not exist yet.
    FDatabase = QStringLiteral("vetra_test_%1_%2").arg(getpid()).arg(counter++);
    run(QStringLiteral("postgres"), true, QStringLiteral("CREATE DATABASE %1").arg(FDatabase));
    FUrl = serverUrl(testServerUser(), FDatabase);
}

TestStore::~TestStore()
{
    // FORCE ends sessions still connected to the database, which would otherwise make the drop
    // fail. FDatabase stays empty for a file store, whose folder goes with FDir.
    if (!FDatabase.isEmpty())
        run(QStringLiteral("postgres"), true,
            QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(FDatabase));
}

bool TestStore::ready() const
{
    return !FUrl.isEmpty();
}

QString TestStore::url() const
{
    return FUrl;
}

QString TestStore::folder() const
{
    return FDir.path();
}

QString TestStore::urlAs(const QString& user) const
{
    return serverUrl(user, FDatabase);
}

QVariant TestStore::value(const QString& sql) const
{
    return FKind == StoreKind::Server ? run(FDatabase, true, sql) : run(FUrl, false, sql);
}

void TestStore::exec(const QString& sql) const
{
    value(sql);
}

PrivateServer::PrivateServer(const QString& settings)
{
    // Without the shared test server the tests run without any.
    if (testServerSocket().isEmpty())
        return;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VETRA_PG_SETTINGS"), settings);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(clusterScript(), {QStringLiteral("start"), FInfo.filePath(QStringLiteral("info"))});
    EXPECT_TRUE(p.waitForFinished(120000) && p.exitCode() == 0)
        << p.readAllStandardError().toStdString();
    FStarted = true;
    QFile f(FInfo.filePath(QStringLiteral("info")));
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("dir="))
            FSocket = QString::fromUtf8(line.mid(4));
        if (line.startsWith("user="))
            FUser = QString::fromUtf8(line.mid(5));
    }
}

PrivateServer::~PrivateServer()
{
    if (FStarted)
        script({QStringLiteral("stop")});
}

// Puts the info file's path after the action, so {"psql", "-d", "x"} runs as psql, path, -d, x.
// args must hold at least the action. Output is handed over trimmed, also when the script failed.
bool PrivateServer::script(const QStringList& args, QString* out) const
{
    QProcess p;
    p.start(clusterScript(),
            QStringList{args.first(), FInfo.filePath(QStringLiteral("info"))} + args.mid(1));
    const bool ok =
        p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    EXPECT_TRUE(ok) << args.join(' ').toStdString() << ": "
                    << p.readAllStandardError().toStdString();
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return ok;
}

bool PrivateServer::ready() const
{
    return !FSocket.isEmpty();
}

QString PrivateServer::newDatabase()
{
    // The count starts at 1 for each PrivateServer, so two of them may both have a
    // vetra_private_1, each on its own server.
    const QString name = QStringLiteral("vetra_private_%1").arg(++FCount);
    psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE ") + name);
    return serverUrl(FUser, name, FSocket);
}

QString PrivateServer::urlAs(const QString& user, const QString& database) const
{
    return serverUrl(user, database, FSocket);
}

void PrivateServer::crash()
{
    script({QStringLiteral("crash")});
}

void PrivateServer::restart()
{
    script({QStringLiteral("restart")});
}

QString PrivateServer::psql(const QString& database, const QString& sql) const
{
    QString out;
    script({QStringLiteral("psql"), QStringLiteral("-d"), database, QStringLiteral("-c"), sql},
           &out);
    return out;
}

} // namespace vetra

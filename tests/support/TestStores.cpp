#include "TestStores.h"

#include <QCoreApplication>
#include <QFile>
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

std::atomic<int> counter{0};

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

QString serverUrl(const QString& user, const QString& database)
{
    return QStringLiteral("postgresql://%1@/%2?host=%3")
        .arg(user, database, QString::fromUtf8(QUrl::toPercentEncoding(testServerSocket())));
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
    QSqlDatabase::removeDatabase(name);
    return result;
}

QVariant run(const QString& target, bool server, const QString& sql)
{
    return withConnection(target, server, [&](QSqlQuery& q) {
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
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
    FDatabase = QStringLiteral("vetra_test_%1_%2").arg(getpid()).arg(counter++);
    run(QStringLiteral("postgres"), true, QStringLiteral("CREATE DATABASE %1").arg(FDatabase));
    FUrl = serverUrl(testServerUser(), FDatabase);
}

TestStore::~TestStore()
{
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

} // namespace vetra

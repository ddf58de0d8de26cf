#pragma once
// The two stores the tests run on: a SQLite file in a temporary folder, and a
// fresh database on the throw-away PostgreSQL server that ctest starts for
// them (tests/pg/pg-test-cluster; VETRA_TEST_PG names the file that says
// where it listens).

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <string>

namespace vetra {

enum class StoreKind { File, Server };

std::string storeKindName(StoreKind kind); // "File", "Server": names test cases

// The test server's socket folder and superuser; empty when not run by ctest.
QString testServerSocket();
QString testServerUser();

// One empty store of either kind, removed with the object.
class TestStore
{
public:
    explicit TestStore(StoreKind kind, const QString& name = QStringLiteral("TAData.db"));
    ~TestStore();
    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    StoreKind kind() const { return FKind; }
    bool ready() const; // false: no test server (the case is skipped)
    QString url() const; // a file path or a postgresql:// URL
    QString folder() const; // a temporary folder for other files
    // A URL of the same database for another role (the server only).
    QString urlAs(const QString& user) const;

    // One statement on a connection of its own; the first column of the first row.
    QVariant value(const QString& sql) const;
    void exec(const QString& sql) const;

private:
    StoreKind FKind;
    QTemporaryDir FDir;
    QString FUrl;
    QString FDatabase; // on the server
};

// A server of one test's own, which the test may crash and start again
// (the shared test server serves the others meanwhile). Databases are made
// with newDatabase(); statements run through psql as the superuser.
class PrivateServer
{
public:
    // settings: the server's own, as "-c name=value ...".
    explicit PrivateServer(const QString& settings = {});
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool ready() const;    // false: no server could be started
    QString newDatabase(); // the URL of a fresh database
    QString urlAs(const QString& user, const QString& database) const;
    void crash();   // stopped at once (-m immediate), as by a power cut
    void restart(); // started again on its data
    // psql's output of the SQL on the database, rows on lines, fields by '|'.
    QString psql(const QString& database, const QString& sql) const;

private:
    bool script(const QStringList& args, QString* out = nullptr) const;
    QTemporaryDir FInfo;
    bool FStarted = false;
    int FCount = 0;
    QString FSocket, FUser;
};

// Skips the current test when its store has no server to run on.
#define REQUIRE_STORE(store)                                                                      \
    if (!(store).ready())                                                                         \
    GTEST_SKIP() << "no test server (run the tests through ctest)"

} // namespace vetra

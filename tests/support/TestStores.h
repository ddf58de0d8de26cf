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

// Skips the current test when its store has no server to run on.
#define REQUIRE_STORE(store)                                                                      \
    if (!(store).ready())                                                                         \
    GTEST_SKIP() << "no test server (run the tests through ctest)"

} // namespace vetra

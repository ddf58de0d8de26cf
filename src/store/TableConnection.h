#pragma once
// One connection of the skeleton table to its store, a SQLite file or a
// PostgreSQL server: opening it (the table created on first use, checked
// otherwise), a writer's transactions, which failures are worth another try
// (a busy file, a lock held too long), and the few statements whose SQL
// differs between the two.

#include "DatabaseLocation.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

namespace vetra {

class TableConnection
{
public:
    explicit TableConnection(DatabaseLocation location);
    ~TableConnection();
    TableConnection(const TableConnection&) = delete;
    TableConnection& operator=(const TableConnection&) = delete;

    // Opens the store and creates or checks TAData; returns the declared types
    // of the table's columns in table order. Throws ETableError naming the
    // store or a missing column (nothing written then), EPasswordRequired
    // when the server asks for a password that was not given.
    QStringList open(const QString& password);
    void close();
    bool isOpen() const;

    QSqlDatabase database() const;
    const DatabaseLocation& location() const;
    bool isServer() const;
    QString name() const; // for messages: the quoted file or the URL
    // False only on a read-only file written before rows had versions.
    bool hasRowVersion() const;

    // A writer's transaction. On SQLite it takes the write lock at once, so
    // that waiting for another writer happens here (busy timeout) and never
    // half-way through.
    QSqlError begin();
    QSqlError commit();
    void rollback();
    // Another writer held the file or a lock past the waiting time: the whole
    // transaction may be tried again, WriteAttempts times in all.
    bool isTransient(const QSqlError& e) const;
    static constexpr int WriteAttempts = 3;
    static void pauseBeforeRetry(int attempt);

    // The id a new record gets: on the server reserved from its sequence (used
    // or not, never given out again); on a file the next one its sequence
    // will give, which the insert then reads back.
    qint64 newId(qint64 atLeast);
    // After records were written with their own ids: the server's sequence
    // is moved past the highest id (a file's sequence follows by itself).
    void afterExplicitIds();

private:
    QStringList openFile();
    QStringList openServer(const QString& password);
    void addRowVersion();
    QSqlQuery exec(const QString& sql);

    DatabaseLocation mLocation;
    QString mConnection;
    QSqlDatabase mDatabase;
    bool mHasRowVersion = true;
};

} // namespace vetra

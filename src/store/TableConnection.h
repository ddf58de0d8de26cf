#pragma once
// One connection of the skeleton table to its store, a SQLite file or a
// PostgreSQL server: opening it (the table created on first use, checked
// otherwise), a writer's transactions, which failures are worth another try
// (a busy file, a lock held too long), and the few statements whose SQL
// differs between the two.

#include "DatabaseLocation.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

namespace vetra
{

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
    // when the server asks for a password that was not given. readOnly: the
    // store is only read, never created, upgraded or written (nor is a file
    // this user cannot write, or whose folder takes no journal).
    QStringList open(const QString& password, bool readOnly = false);
    void close();
    bool isOpen() const;

    QSqlDatabase database() const;
    const DatabaseLocation& location() const;
    bool isServer() const;
    QString name() const; // for messages: the quoted file or the URL
    // False only on a store opened read-only that was written before rows had versions.
    bool hasRowVersion() const;
    bool isReadOnly() const;
    // " (the disk is full)" after an error of a file whose disk has no room, else empty.
    QString diskNote() const;
    // A file's pages are checked (PRAGMA quick_check); throws ETableError
    // naming the damage. Nothing to check on a server.
    void checkIntegrity();

    // A writer's transaction. On SQLite it takes the write lock at once, so
    // that waiting for another writer happens here (busy timeout) and never
    // half-way through.
    QSqlError begin();
    // begin(), tried again after a pause while another writer holds the lock
    // (WriteAttempts times in all).
    QSqlError beginWithRetry();
    QSqlError commit();
    void rollback();
    // Another writer held the file or a lock past the waiting time: the whole
    // transaction may be tried again, WriteAttempts times in all.
    bool isTransient(const QSqlError& e) const;
    static constexpr int WriteAttempts = 3;
    // The server dropped the connection (stopped, crashed, or ended the
    // session): nothing more can be written through it.
    bool isLost(const QSqlError& e) const;
    // The error as a message says it; a lost connection is named as such,
    // also when the driver gives no words for it.
    QString reason(const QSqlError& e) const;
    static void pauseBeforeRetry(int attempt);
    // The seconds a statement waits for the server before it is given up:
    // VETRA_SERVER_TIMEOUT, else 60. Throws ETableError for a value that is
    // no number of seconds.
    static int serverTimeout();

    // Before the first write through this connection: makes sure the store
    // changes a row's version on every update, whoever writes it (a trigger
    // added to a table made before, when this writer may change the table;
    // a read never adds it). Throws ETableWriteError when the store cannot
    // be written.
    void prepareWrites();
    // Inside a transaction: no other client creates or upgrades the tables
    // until it ends (a file's write lock does that by itself).
    void lockSchema();

    // The id a new record gets: on the server reserved from its sequence (used
    // or not, never given out again); on a file the next one its sequence
    // will give, which the insert then reads back.
    qint64 newId(qint64 atLeast);
    // The highest id the store has given out, deleted or not (0: none).
    qint64 lastIdGiven();
    // After records were written with their own ids: no id up to the
    // highest of them, nor up to atLeast (the counter of a store copied
    // from), is given out again.
    void afterExplicitIds(qint64 atLeast = 0);

    // The statement prepared once and kept for this connection (a batch runs
    // the same few again and again); null, with the error, when it cannot be
    // prepared. Let go of at a rollback and when the connection closes.
    QSqlQuery* prepared(const QString& sql, QSqlError& error);

private:
    QStringList openFile();
    QStringList openServer(const QString& password);
    void addRowVersion();
    bool hasRowVersionColumn();
    QSqlQuery exec(const QString& sql);
    QSqlError notOpen() const;

    DatabaseLocation mLocation;
    QString mConnection;
    QSqlDatabase mDatabase;
    QHash<QString, QSqlQuery> mPrepared;
    bool mHasRowVersion = true;
    bool mWritesPrepared = false;
    bool mReadOnly = false;
};

} // namespace vetra

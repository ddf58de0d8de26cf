#pragma once
// The history of the skeleton table, TAData_History beside TAData: one row per
// event of a record (created, imported, edited, analysed, report issued,
// signed off, deleted, copied in, and "history starts here" for a record older
// than the history), written in the transaction of the change it records.
// Rows are only ever added: the store's triggers refuse an UPDATE or DELETE.
// Each row carries a SHA-256 chained to the previous row of its record, so a
// row altered or taken away behind the store's back shows.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

class QSqlDatabase;

namespace vetra
{

class TableConnection;

namespace HistoryEvent
{
inline const QString Start = QStringLiteral("history starts here");
inline const QString Created = QStringLiteral("created");
inline const QString Imported = QStringLiteral("imported");
inline const QString Edited = QStringLiteral("edited");
inline const QString Analysed = QStringLiteral("analysed");
inline const QString ReportIssued = QStringLiteral("report issued");
inline const QString SignedOff = QStringLiteral("signed off");
inline const QString Deleted = QStringLiteral("deleted");
inline const QString CopiedIn = QStringLiteral("copied in");
} // namespace HistoryEvent

struct HistoryEntry {
    qint64 historyId = 0; // in the store's order; 0 until stored
    qint64 skeletonId = 0;
    QString time; // UTC, 2026-12-18T05:49:25.123Z
    QString event;
    QString who; // the operating-system user, or on a server the database role
    QString host;
    QString program; // "vetra-cli 1.4.0"
    // A JSON object: "values" (a record's columns, for the events that make it
    // or take it away), "changes" (column: [old, new]), "parameters" (path,
    // sha256), "results" (the result columns' values in the table's order,
    // null for none; rows written before name them, nulls left out) and
    // "changed" (whether they differ from before) of an analysis, "sha256" of a
    // report's PDF, "file" of an import, "from" of a copy. Values are the
    // stored texts.
    QString details;
    QString previousHash; // of the record's row before, empty for its first
    QString hash;

    // details as an object, an analysis's results named (every one not null).
    QJsonObject detailsObject() const;
    // What the row says, on one line: "SEX Male -> Female; RACE ...".
    QString summary() const;
};

namespace RecordHistory
{
QString tableName(); // "TAData_History"

// The row's hash: SHA-256 over its previous hash and its fields (not its
// place in the table, so that a copy keeps it).
QString hashOf(const HistoryEntry& entry);
QString timeNow();

// Whether the store holds the history table.
bool exists(TableConnection& connection);
// Creates the table, its index and the triggers that refuse UPDATE and
// DELETE of its rows; inside the caller's transaction. Throws ETableError.
void create(TableConnection& connection);
// A file's index made before it held each row's hash is made again with it,
// so that the last hash of a record is read from the index alone; in its own
// transaction. False, with the file as it was, when it cannot be.
bool upgradeIndex(TableConnection& connection);

// The rows, in the store's order; of one record (id > 0) or all, from
// `since` (UTC text, inclusive) on when given. None when the store has no
// history table. Throws ETableError when it cannot be read.
std::vector<HistoryEntry> read(TableConnection& connection, qint64 id = 0,
                               const QString& since = {});

// Writes entries in the caller's transaction, in their order: each one not
// carried from elsewhere gets its previous hash (the last row of its record,
// stored or earlier in entries) and its own; carried ones keep theirs. On a
// server the records' histories are locked for the transaction first.
// Throws ETableError.
void append(TableConnection& connection, std::vector<HistoryEntry>& entries,
            const std::vector<bool>& carried = {});

// Who and where, for the rows this program writes through a connection.
struct Author {
    QString who;
    QString host;
    QString program;
};
Author authorOf(TableConnection& connection);

// The state of a record's signing, from its rows.
struct SignOff {
    bool signedOff = false;
    QString time, who, sha256; // of the last sign-off
    bool changedSince = false; // edited, re-analysed with new results, or deleted after it
    QString changedTime, changedBy, changedEvent;
    // "changed after sign-off on 2026-12-18 by anna", or empty.
    QString changedNote() const;
};
SignOff signOffOf(const std::vector<HistoryEntry>& entriesOfRecord);

// The entries of each record, in order.
std::map<qint64, std::vector<HistoryEntry>> byRecord(const std::vector<HistoryEntry>& entries);

// A record's values as its history says they are now: null when it says the
// record is deleted or never made; column -> stored text (absent: null).
std::optional<std::map<QString, QString>> replay(const std::vector<HistoryEntry>& entriesOfRecord);

// What is wrong with a record's chain: rows whose hash does not match their
// fields, or whose previous hash is not the hash of the row before.
QStringList chainFaults(const std::vector<HistoryEntry>& entriesOfRecord);

} // namespace RecordHistory

} // namespace vetra

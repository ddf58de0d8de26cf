#pragma once
// The skeleton table TAData in one SQLite file or on a PostgreSQL server: every
// row held in memory in SKELETON_ID order with one current record, the
// browse/edit/insert states of a classic dataset, and before/after-move events.
// A post that would overwrite someone else's change since the record was read
// is refused (each row carries a version). All SQL is parameterised; column
// names come only from the table's own column list.

#include "RecordCalculation.h"
#include "RecordHistory.h"
#include "RecordScores.h"
#include "ResultWriter.h"

#include <string>

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSqlError;
class QSqlQuery;

namespace vetra
{

enum class DataSetState { Inactive, Browse, Edit, Insert };

// The parameter file an analysis's results come from, for the history.
struct AnalysisSource {
    QString path; // absolute
    QString sha256;
    static AnalysisSource of(const TParameterSource& parameters);
};
enum class FieldType { AutoInc, SmallInt, Integer, Word, Float, String };

class DataSource;
class FieldDataLink;

class SkeletonTable
{
public:
    SkeletonTable();
    ~SkeletonTable();
    SkeletonTable(const SkeletonTable&) = delete;
    SkeletonTable& operator=(const SkeletonTable&) = delete;

    static QString defaultFileName();        // "TAData.db"
    static QString tableName();              // "TAData"
    void setConnectPath(const QString& dir); // database = dir/TAData.db
    // A file path, or a postgresql:// URL (see DatabaseLocation).
    void setDatabase(const QString& fileOrUrl);
    QString databaseName() const; // as given
    bool isServer() const;
    // For a server that asks for one; kept in memory only.
    void setPassword(const QString& password);
    // Before open(): the store is only read, never created, upgraded or
    // written, so a command that only reads leaves the file as it was.
    void setReadOnly(bool readOnly);
    // Opened for reading only: asked so, or a file this user cannot write
    // (or whose folder takes no journal), which is then read as it is.
    bool isReadOnly() const;
    // Before open(): the rows are read only when asked, so a batch over a
    // table of any size holds only the rows it works on (analyse). readRows()
    // brings rows in SKELETON_ID order, forgetRowsThrough() lets go of those
    // done with; moves, look-ups and posts see the rows held.
    void setRowsOnDemand(bool onDemand);
    // Appends up to count stored rows with SKELETON_ID fromId or above (and
    // above the rows held); returns how many.
    int readRows(qint64 fromId, int count);
    // Lets go of the rows held up to SKELETON_ID id (the current record stays
    // when it is being edited); returns how many.
    int forgetRowsThrough(qint64 id);
    // The SKELETON_IDs stored from fromId on, in order, without reading rows.
    std::vector<int> storedIds(qint64 fromId) const;
    // Checks a file's pages (PRAGMA quick_check) before a whole-table read is
    // trusted; throws ETableError naming the damage.
    void checkIntegrity();

    // Creates a missing file, or the table on a server's database, full and
    // empty. A store that is not a database or whose table lacks a required
    // column throws ETableError naming it or the column, and is not written.
    // A server that wants a password throws EPasswordRequired.
    void open();
    void close(); // posts nothing; an unposted edit is dropped
    // Reads the rows again, with those others added, changed or deleted since:
    // the current record stays current, and its edit (an insert too) stays to
    // be posted under the usual rule. No move (no scroll events).
    void refresh();
    // After EConnectionLost: opens the server's connection again, keeping the
    // rows read, the current record and its edit, which a Post() then writes
    // under the usual rule (a record changed meanwhile is refused). Throws
    // as open() does when the server cannot be reached.
    void reconnect();
    bool isActive() const;
    DataSetState state() const;

    void insert(); // a move: new empty record (SKELETON_ID assigned) current, Insert state
    void insertCopy(int id); // the same, keeping a copied record's SKELETON_ID
    // Edit() and Post() below are the table's own edit and post.
    void cancel();
    // What a move does to the record it leaves: a changed record (the controls'
    // pending texts included) is posted, an unchanged one dropped.
    void checkBrowseMode();
    // Deletes the current record from the file (an unposted insert is only dropped),
    // then the next record becomes current, or the previous one after the last.
    // Ids are never given again. On failure nothing changes and ETableError propagates.
    void remove();
    // Whether the open file takes writes: one is tried and rolled back. When not,
    // reason (if given) says why.
    bool isWritable(QString* reason = nullptr) const;

    // Moves: BeforeScroll, the move, AfterScroll. An exception from BeforeScroll
    // stops the move.
    void first();
    void prior();
    void next();
    void last();
    bool eof() const; // true after next() at the last record, or on an empty table
    bool bof() const;
    int recordCount() const; // the rows shown, a record being inserted included
    int recNo() const;       // 0-based row of the current record, -1 when empty
    void moveTo(int row);
    QVariant valueAt(int row, const QString& field) const; // stored value, no move
    bool locateNamePrefix(const QString& text);            // case-insensitive prefix

    // Columns of the current record; names ignore case; an unknown name throws
    // ETableError naming it.
    QStringList fieldNames() const;
    bool hasField(const QString& name) const;
    int fieldIndex(const QString& name) const; // position in fieldNames(), -1 when unknown
    FieldType fieldType(const QString& name) const;
    QVariant value(const QString& name) const; // null -> invalid QVariant
    QString displayText(const QString& name) const;
    void setValue(const QString& name, const QVariant& v);  // needs Edit/Insert
    void setText(const QString& name, const QString& text); // "" -> null
    bool isModified() const;

    // Converts a text to a value of the column's type ("" -> null), or throws
    // ETableError naming the column.
    QVariant textToValue(const QString& name, const QString& text) const;
    // The shortest text that reads back as the same value (37.2, 110, "" for null).
    static QString formatValue(const QVariant& v);
    // A stored value as the engine reads an integer (null -> 0, a real rounded);
    // a text that is no integer throws ETableError naming the column.
    static int integerOf(const QVariant& v, const QString& column);
    // The values of the current record, in fieldNames() order (none: empty).
    std::vector<QVariant> currentValues() const;
    // The current record's inputs to the analysis, read as FieldAsInteger and
    // FieldAsText read them (no record: an empty value). A score column holding
    // a text that is no integer throws ETableError naming it.
    RecordScores recordScores() const;
    // The same of the record in a row, without moving (a row out of range: an
    // empty value).
    RecordScores recordScoresAt(int row) const;

    // The highest id the store has given out, deleted or not (0: none).
    qint64 lastIdGiven() const;
    // No id up to this one will be given to a new record (a copy carries
    // the id counter of its source). Needs an open batch.
    void keepIdsAbove(qint64 id);

    // Writes an analysis's results into the record SKELETON_ID = id in one
    // post, under the rule of Post(), with the history's "analysed" row (the
    // parameter file, the results and what changed; also when nothing did).
    // A result column the table does not have, or no such record, throws
    // ETableError naming it, and nothing is written.
    void writeResults(int id, const StoredResults& results, const AnalysisSource& source = {});

    // The history. A writable open adds the table to a store without one,
    // with a "history starts here" row for each record; every post, delete
    // and writeResults adds its row in its own transaction (or the batch's).
    // Without a history table (a store read as it is) history() is empty;
    // a store that can be written but has none (a server role that may not
    // create it) refuses every write.
    bool hasHistory() const;
    std::vector<HistoryEntry> history(qint64 id = 0, const QString& since = {}) const;
    // How the next inserted records are recorded: HistoryEvent::Created
    // (the default), Imported or CopiedIn, with details such as {"file": ...}.
    void setInsertEvent(const QString& event, const QJsonObject& details = {});
    // Adds a row of an event that changes no column (a report issued, a
    // sign-off) to the record's history, in its own transaction or the batch's.
    // Throws ETableWriteError when the store cannot be written.
    void addHistory(qint64 id, const QString& event, const QJsonObject& details);
    // Rows of another store's history, kept as they are (a copy); in a batch,
    // before the copied record's own row.
    void carryHistory(const std::vector<HistoryEntry>& entries);
    // Who and where this table's rows are written by.
    RecordHistory::Author author() const;
    // The record's values as stored texts, column -> text, nulls left out:
    // what the history's replay is compared with.
    std::map<QString, QString> storedTexts(int row) const;

    // Posts inside a batch share one transaction (an import): commitBatch()
    // writes them all, rollbackBatch() drops them all and shows the rows as
    // they were before the batch.
    void beginBatch();
    void commitBatch();
    void rollbackBatch();

    // The current record by the names the engine gives its columns.
    bool LocateId(int id); // not found: no move, false
    int FieldAsInteger(const std::string& name);
    std::string FieldAsText(const std::string& name);
    bool FieldIsNull(const std::string& name);
    // Browse -> edit; on an empty table starts an insert.
    void Edit();
    void SetFieldReal(const std::string& name, double value);
    void SetFieldInteger(const std::string& name, int value);
    void SetFieldText(const std::string& name, const std::string& value);
    // Writes the record in one transaction and returns to Browse. On failure the
    // stored record is unchanged, the state stays Edit/Insert and ETableError propagates.
    // A record that someone else changed since it was read throws ERecordChanged;
    // the other change is then shown under the changes being posted, which stay
    // to be posted again or cancelled. No effect in Browse state.
    void Post();

    // Table events, run synchronously; an exception stops the move and propagates.
    std::function<void()> BeforeScroll;
    std::function<void()> AfterScroll;

private:
    using Row = std::vector<QVariant>;
    friend class DataSource;
    friend class FieldDataLink;
    void attach(DataSource* source);
    void detach(DataSource* source);
    void setTextByLink(const FieldDataLink* link, const QString& name, const QString& text);

    void reload();
    std::vector<Row> readRows() const;
    QString selectList() const;
    Row readRow(const QSqlQuery& q) const;
    // The rows from fromId on, at most count of them, in id order.
    QSqlQuery pageFrom(qint64 fromId, int count) const;
    RecordScores scoresOf(const Row& row) const;
    bool refreshCurrent();
    QString recordName(const Row& r) const;
    void insertRecord(int copiedId);
    void requireActive() const;
    int requireField(const QString& name) const;
    QSqlQuery* statement(bool insert, const std::vector<int>& columns, QSqlError& error);
    int accessField(const std::string& name);
    QVariant valueOf(int column) const;
    QVariant textAt(int column, const QString& text) const;
    void writeRecord();
    void ensureHistory();
    QJsonObject valuesOf(const Row& row) const;
    HistoryEntry newEntry(qint64 id, const QString& event, const QJsonObject& details) const;
    HistoryEntry newEntry(qint64 id, const QString& event, const QString& details) const;
    static QString analysisDetails(const QString& analysis, bool changed,
                                   const QJsonObject& otherChanges);
    // An analysis's parameter file and results, as the members of its details.
    QString analysisMembers(const std::vector<std::pair<int, QVariant>>& values,
                            const AnalysisSource& source);
    void addEntry(HistoryEntry entry);
    // Writes the entries in the open transaction, or keeps them for the batch's.
    void queueHistory(std::vector<HistoryEntry> entries, bool carried = false);
    void flushHistory();
    void requireHistory(const QString& failed) const;
    // Throws EConnectionLost when the error is a lost connection, else ETableWriteError.
    [[noreturn]] void throwWriteError(const QString& message, const QSqlError& error) const;
    void beginScroll();
    void endScroll();
    bool locateRow(int row);
    QVariant convert(int column, const QVariant& v) const;
    void writeColumn(int column, const QVariant& v);
    template <typename F> void forEachSource(F f);
    void notifyDataChange();
    void notifyEditingChange();

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vetra

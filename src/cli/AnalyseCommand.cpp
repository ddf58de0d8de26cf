#include "AnalyseCommand.h"

#include "BatchRunner.h"
#include "CaseReport.h"
#include "EngineErrors.h"
#include "RecordCalculation.h"
#include "ReportCommand.h"
#include "ShownText.h"
#include "SkeletonColumns.h"
#include "SkeletonTable.h"
#include "StoreErrors.h"
#include "TerminalProgress.h"
#include "TransitionsAnalyse.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace vetra
{

namespace
{

const char* const Help =
    R"(Usage: vetra-cli analyse --db DB [--params FILE] [--from ID] [--report-dir DIR]
                         [--report FILE] [--pdf-dir DIR [--page a4|letter]
                         [--overwrite]]

Estimates the age at death of every record of the table TAData in DB, from the
record with SKELETON_ID = ID (default: the first) to the last, in table order,
and stores the results in each record.

A record with nothing scored has its results cleared ("No data to analyze.").
A record whose sex, race or hazard is empty, or whose calculation fails, is
reported on stderr and skipped; records that someone else changed or deleted
while they were analysed (another run at the same time) are skipped and said at
the end, one line for each kind with their ids; the exit status is then 1. A parameter file of the wrong version stops the run at
once with exit status 1, and so does a record whose results or report cannot be
written (a full disk): the records before it keep their results, the records from
it on are left as they were.

Records are analysed on as many threads as there are processors, at most four
(VETRA_ANALYSE_THREADS=n sets the number; 1 calculates one record after the
other); results, reports and messages come out in table order either way.

Without --report, --report-dir and --pdf-dir the results come from a fast path in
double precision that stores exactly what the window's calculation stores, and
takes that calculation for any record where a rounding could differ;
VETRA_EXACT=1 takes the window's calculation for every record.

Options:
  --db DB            the database file, or a server as postgresql://user@host/dbname
  --params FILE      the parameter file (default: the window's Parameters.dat:
                     beside vetra-cli, or when its folder cannot be written the
                     first of the user's data folder, /etc/vetra and
                     /usr/share/vetra)
  --from ID          start at the record with this SKELETON_ID
  --report-dir DIR   write the analysis report of each record to DIR/<SKELETON_ID>.txt
  --report FILE      rewrite FILE with the report of each analysed record, as the
                     window rewrites TATree.txt: at the end it holds the last one
  --pdf-dir DIR      write the case report of each record to DIR/<SKELETON_ID>.pdf
                     (as vetra-cli report; a record with nothing scored gets its
                     "No data to analyze." page)
  --page SIZE        the case reports' page size, a4 or letter (default: by the
                     locale's measurement system)
  --overwrite        replace case reports already in the --pdf-dir folder (without
                     it, a run that would replace one is refused before it starts)
  -h, --help         this text
)";

// Case reports are named by id, so two databases' runs into one folder would
// replace each other's: a report already there is replaced only when asked.
// Devices and links are left to the save helper, which refuses them per record.
void refuseOtherCaseReports(const SkeletonTable& table, qint64 from, const QString& folder)
{
    QStringList existing;
    for (const int id : table.storedIds(from)) {
        const QString name = QString::number(id) + ".pdf";
        const QFileInfo file(QDir(folder).filePath(name));
        if (file.isFile() && !file.isSymLink())
            existing << name;
    }
    if (existing.isEmpty())
        return;
    const QString shown =
        existing.size() > 3 ? existing.mid(0, 3).join(", ") + ", \u2026" : existing.join(", ");
    throw UsageError(QStringLiteral("--pdf-dir \"%1\" already holds %2 of the case reports this "
                                    "run would write (%3); give --overwrite to replace them")
                         .arg(folder)
                         .arg(existing.size())
                         .arg(shown)
                         .toStdString());
}

QString recordLabel(const SkeletonTable& table, int row)
{
    const auto text = [&](const char* column) {
        return SkeletonTable::formatValue(table.valueAt(row, QLatin1String(column)));
    };
    // A name of its own: its line breaks must not start a message's line either.
    return QStringLiteral("%1 %2").arg(
        text("SKELETON_ID"),
        QString::fromStdString(EscapeControls(text("SKELETON_NAME").toStdString())));
}

struct Reports {
    QString dir;    // one file per record
    QString file;   // rewritten by every record
    QString pdfDir; // one case report per record
    QPageSize::PageSizeId pageSize = QPageSize::A4;
    QString database;
    AnalysisSource source; // the parameter file, for the history
};

// A record between its reading and its storing. Records are read and stored
// in chunks, in table order, on the calling thread; the batch runner sets the
// records of one chunk up and analyses them side by side, from a copy of their
// values, while the previous chunk is stored and the next one read. The
// database, the reports and the messages come out as when each record is
// calculated in turn, as the window's Calculate runs it.
struct PendingRecord {
    QString label;
    std::string emptyField;     // SEX, RACE or HAZARDFUNC found missing
    QString unusedTraits;       // scored traits the parameter file does not define
    std::exception_ptr failure; // of the reading, the set-up or the analysis
    BatchRecord* batch = nullptr;
};

// The case report of the current record, just stored, recorded in its history.
void writeCaseReport(SkeletonTable& table, const TRecordCalculation& calculation,
                     const ParameterSet& parameters, const Reports& reports)
{
    const int id = calculation.SkeletonID;
    CaseReport report(table, calculation.DataSet.get(), parameters, reports.database);
    const std::vector<HistoryEntry> history = table.history(id);
    report.setHistory(history, false);
    const QString path = QDir(reports.pdfDir).filePath(QString::number(id) + ".pdf");
    report.writePdf(path, reports.pageSize);
    CaseReport::recordIssued(table, id, path, history, false);
}

bool isWrongVersion(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const EWrongParameterVersion&) {
        return true;
    } catch (...) {
        return false;
    }
}

// What a calculated record of the batch has to say, read from its failures.
PendingRecord pendingOf(BatchRecord& record, const QString& label)
{
    PendingRecord pending;
    pending.label = label;
    pending.batch = &record;
    pending.failure = record.Failure ? record.Failure : record.AnalysisFailure;
    if (record.Failure) {
        try {
            std::rethrow_exception(record.Failure);
        } catch (const EMissingCharacteristic& e) {
            pending.emptyField = e.Field;
            pending.failure = nullptr;
        } catch (...) {
        }
    } else if (!record.Calculation.Scores.unusedTraits.empty()) {
        pending.unusedTraits = QString::fromStdString(record.Calculation.Scores.UnusedMessage());
    }
    return pending;
}

enum class Stored {
    Yes,
    Failed,  // reported; the run goes on
    Changed, // someone else changed the record since it was read: not stored, and
    Gone,    // deleted: neither; both said in the run's summary, the run goes on
    Stop     // the database or a report could not be written: nothing after it would be
};

// The records another writer changed or deleted under the run (a second run
// at the same time, an editor): said once a kind at the end, not once a record.
struct Meanwhile {
    std::vector<int> changed;
    std::vector<int> deleted;

    void print() const
    {
        say(changed, QStringLiteral("changed"));
        say(deleted, QStringLiteral("deleted"));
    }

private:
    static void say(const std::vector<int>& ids, const QString& what)
    {
        if (ids.empty())
            return;
        constexpr std::size_t Shown = 10;
        QStringList list;
        for (std::size_t i = 0; i < std::min(ids.size(), Shown); ++i)
            list << QString::number(ids[i]);
        QString text = list.join(QStringLiteral(", "));
        if (ids.size() > Shown)
            text += QStringLiteral(", \u2026 (%1 more)").arg(ids.size() - Shown);
        printError(QStringLiteral("%1 records %2 by someone else meanwhile, not stored: ids %3")
                       .arg(ids.size())
                       .arg(what, text));
    }
};

// Where storeRecord's messages go: straight to stderr, or held until the
// chunk's transaction is committed.
using Say = std::function<void(const QString&)>;

// Stores the results of one record and writes its reports. The record keeps
// its data set, so that a chunk rolled back can be stored again.
Stored storeRecord(SkeletonTable& table, PendingRecord& record, const TParameterSource& parameters,
                   const Reports& reports, const Say& say)
{
    if (!record.emptyField.empty()) {
        say(QStringLiteral("%1: %2 is empty")
                .arg(record.label, QString::fromStdString(record.emptyField)));
        return Stored::Failed;
    }
    TRecordCalculation& calculation = record.batch->Calculation;
    TAnalyseDataSetPtr& dataSet = calculation.DataSet;
    if (!record.unusedTraits.isEmpty() && !record.failure) {
        say(QStringLiteral("%1: %2").arg(record.label, record.unusedTraits));
    }
    // Where a record's analysis reports go; none for a record with nothing scored.
    std::vector<std::string> reportPaths;
    if (!reports.dir.isEmpty())
        reportPaths.push_back(QDir(reports.dir)
                                  .filePath(QString::number(calculation.SkeletonID) + ".txt")
                                  .toStdString());
    if (!reports.file.isEmpty())
        reportPaths.push_back(reports.file.toStdString());
    bool stop = false;
    try {
        if (record.failure)
            std::rethrow_exception(record.failure);
        try {
            table.writeResults(calculation.SkeletonID, calculation.Results, reports.source);
            WriteReports(calculation, reportPaths);
        } catch (const EInOutError&) {
            // The results are stored; a report that cannot be written now
            // will not be written for the next record either.
            stop = true;
            throw;
        } catch (const ETableWriteError&) {
            stop = true;
            throw;
        }
        if (!dataSet) {
            say(QStringLiteral("%1: No data to analyze.").arg(record.label));
        }
        if (!reports.pdfDir.isEmpty())
            writeCaseReport(table, calculation, *parameters.Set, reports);
    } catch (const ERecordChanged&) {
        table.cancel();
        return Stored::Changed;
    } catch (const ERecordGone&) {
        table.cancel();
        return Stored::Gone;
    } catch (const std::exception& e) {
        // A batch must not leave half of a record's results for the next post.
        table.cancel();
        say(QStringLiteral("%1: %2").arg(record.label, QString::fromStdString(e.what())));
        if (!stop)
            return Stored::Failed;
        say(QStringLiteral("analyse stopped at record %1: the records after it were not "
                           "analysed")
                .arg(record.label));
        return Stored::Stop;
    }
    return Stored::Yes;
}

} // namespace

CliCommand AnalyseCommand::command()
{
    return {"analyse",
            "estimate the age of every record and store the results",
            &AnalyseCommand::run,
            true,
            {QStringLiteral("pdf-dir")}};
}

int AnalyseCommand::run(const QStringList& args)
{
    CliOptions options("analyse", Help);
    options.addValueOption("db", "DB");
    options.addValueOption("params", "FILE");
    options.addValueOption("from", "ID");
    options.addValueOption("report-dir", "DIR");
    options.addValueOption("report", "FILE");
    options.addValueOption("pdf-dir", "DIR");
    options.addValueOption("page", "SIZE");
    options.addFlagOption("overwrite");
    if (!options.parse(args, 0))
        return ExitOk;
    const QString db = options.required("db");
    requireDatabase(db);
    const QString params =
        options.isSet("params") ? options.value("params") : defaultParameterFile();
    requireFile(params, "parameter file");
    int from = 0;
    if (options.isSet("from")) {
        bool ok = false;
        from = options.value("from").toInt(&ok);
        if (!ok)
            throw UsageError("--from needs a SKELETON_ID, not '" +
                             options.value("from").toStdString() + "'");
    }
    Reports reports;
    if (options.isSet("report-dir")) {
        reports.dir = options.value("report-dir");
        if (!QDir().mkpath(reports.dir))
            throw UsageError("cannot create the report folder \"" + reports.dir.toStdString() +
                             "\"");
    }
    if (options.isSet("report")) {
        reports.file = options.value("report");
        if (!QFileInfo(reports.file).absoluteDir().exists())
            throw UsageError("the folder of the report \"" + reports.file.toStdString() +
                             "\" does not exist");
    }

    if (options.isSet("pdf-dir")) {
        reports.pdfDir = options.value("pdf-dir");
        if (!QDir().mkpath(reports.pdfDir))
            throw UsageError("cannot create the report folder \"" + reports.pdfDir.toStdString() +
                             "\"");
    }
    if (options.isSet("page") && !options.isSet("pdf-dir"))
        throw UsageError("--page is for the case reports of --pdf-dir");
    reports.pageSize = QPageSize::PageSizeId(ReportCommand::pageSizeOption(options.value("page")));
    reports.database = db;

    // The table is read a window of rows at a time, so a run holds the
    // records it works on, not the whole table.
    SkeletonTable table;
    table.setDatabase(db);
    table.setRowsOnDemand(true);
    table.open();
    const qint64 first = options.isSet("from") ? from : std::numeric_limits<int>::min();
    const std::vector<int> ids = table.storedIds(first);
    if (options.isSet("from") && (ids.empty() || ids.front() != from))
        throw UsageError("no record with SKELETON_ID " + std::to_string(from) + " in \"" +
                         db.toStdString() + "\"");
    if (!reports.pdfDir.isEmpty() && !options.isSet("overwrite"))
        refuseOtherCaseReports(table, first, reports.pdfDir);
    TerminalProgress progress("analysed", int(ids.size()), " records");
    // Read once: every record is set up from the file as it was at the start,
    // the file the case reports name.
    const TParameterSource parameters = ReadParameterSource(params.toStdString());
    reports.source = AnalysisSource::of(parameters);
    // A report needs every curve and intermediate value: the exact path. The
    // stored results alone come from the fast path, which stores the same.
    const bool resultsOnly =
        reports.dir.isEmpty() && reports.file.isEmpty() && reports.pdfDir.isEmpty();
    const std::vector<RecordTrait>& traits = SkeletonColumns::recordTraits();
    BatchRunner runner(
        [&](const RecordScores& record) { return SetUpRecord(record, traits, parameters); },
        resultsOnly);
    int status = ExitOk;
    int done = 0;
    Meanwhile meanwhile;
    const auto count = [&](Stored stored, const PendingRecord& record) {
        if (stored == Stored::Failed || stored == Stored::Changed || stored == Stored::Gone)
            status = ExitFailed;
        const int id = record.batch->Calculation.SkeletonID;
        if (stored == Stored::Changed)
            meanwhile.changed.push_back(id);
        if (stored == Stored::Gone)
            meanwhile.deleted.push_back(id);
    };

    struct Chunk {
        std::vector<PendingRecord> records;
        std::exception_ptr wrongVersion; // the records end before a record set up from it
    };
    // Reads up to a chunk of records, in table order, each with its label.
    // The table holds a window of rows: those read and not yet stored; the
    // rows stored are let go before more are read.
    constexpr int WindowRows = 256;
    qint64 nextId = first;    // the first id not read into the window
    qint64 storedThrough = 0; // the last id of the chunks taken to be stored
    bool storedAny = false;
    int nextRow = 0; // of the window: the next to hand to the runner
    bool tableRead = false;
    std::size_t readCount = 0; // BatchRecord::Row: the records in the order read
    struct Label {
        qint64 id;
        QString text;
    };
    std::unordered_map<std::size_t, Label> labels; // by Row, until stored
    const auto read = [&](std::vector<BatchRecord>& chunk) {
        while (chunk.size() < runner.ChunkSize()) {
            if (nextRow == table.recordCount()) {
                if (tableRead)
                    return;
                if (storedAny)
                    nextRow -= table.forgetRowsThrough(storedThrough);
                const int got = table.readRows(nextId, WindowRows);
                tableRead = got < WindowRows;
                if (got == 0)
                    return;
                nextId = table.valueAt(table.recordCount() - 1, "SKELETON_ID").toLongLong() + 1;
            }
            BatchRecord& record = chunk.emplace_back();
            record.Row = readCount++;
            labels[record.Row] = {table.valueAt(nextRow, "SKELETON_ID").toLongLong(),
                                  recordLabel(table, nextRow)};
            try {
                record.Values = table.recordScoresAt(nextRow);
            } catch (...) {
                record.Failure = std::current_exception();
            }
            ++nextRow;
        }
    };
    // The records of a calculated chunk, ended before the first record set
    // up from a parameter file of the wrong version.
    const auto pendingChunk = [&](std::vector<BatchRecord>& batch) {
        Chunk chunk;
        for (BatchRecord& record : batch) {
            if (isWrongVersion(record.Failure)) {
                chunk.wrongVersion = record.Failure;
                break;
            }
            const auto label = labels.find(record.Row);
            chunk.records.push_back(pendingOf(record, label->second.text));
            storedThrough =
                storedAny ? std::max(storedThrough, label->second.id) : label->second.id;
            storedAny = true;
            labels.erase(label);
        }
        return chunk;
    };
    const Say sayNow = [&](const QString& text) {
        progress.clear();
        printError(text);
    };
    // Stores the records of a chunk one after the other, each in its own
    // transaction; false when a record could not be written.
    auto storeInTurn = [&](Chunk& chunk) {
        for (PendingRecord& record : chunk.records) {
            const Stored stored = storeRecord(table, record, parameters, reports, sayNow);
            if (stored == Stored::Stop)
                return false;
            count(stored, record);
            record.batch->Calculation.DataSet.reset();
            progress.step(++done);
        }
        return true;
    };
    // Stores the records of a chunk in one transaction, which spares a commit
    // per record; their messages wait for the commit. False, with nothing
    // stored or said, when any record or the commit could not be written.
    auto storeTogether = [&](Chunk& chunk) {
        std::vector<QString> held;
        const Say hold = [&](const QString& text) { held.push_back(text); };
        std::vector<Stored> outcomes;
        try {
            table.beginBatch();
            for (PendingRecord& record : chunk.records) {
                outcomes.push_back(storeRecord(table, record, parameters, reports, hold));
                if (outcomes.back() == Stored::Stop) {
                    table.rollbackBatch();
                    return false;
                }
            }
            table.commitBatch();
        } catch (const std::exception&) {
            table.rollbackBatch();
            return false;
        }
        for (const QString& text : held)
            sayNow(text);
        for (std::size_t i = 0; i < chunk.records.size(); ++i) {
            count(outcomes[i], chunk.records[i]);
            chunk.records[i].batch->Calculation.DataSet.reset();
            progress.step(++done);
        }
        return true;
    };
    // Stores a calculated chunk; false when it met a parameter file of the
    // wrong version or a record could not be written. Without reports a chunk
    // is stored in one transaction; one that cannot be is stored again record
    // by record, so that a full disk stops the run at the first record it
    // cannot store, with every record before it stored.
    const auto storeChunk = [&](std::vector<BatchRecord>& batch) {
        Chunk chunk = pendingChunk(batch);
        if (!(resultsOnly && chunk.records.size() > 1 && storeTogether(chunk)) &&
            !storeInTurn(chunk))
            return false;
        if (!chunk.wrongVersion)
            return true;
        progress.clear();
        try {
            std::rethrow_exception(chunk.wrongVersion);
        } catch (const EWrongParameterVersion& e) {
            printError(QString::fromStdString(e.what()));
        }
        return false;
    };
    const bool finished = runner.Run(read, storeChunk);
    progress.clear();
    meanwhile.print();
    return finished ? status : ExitFailed;
}

} // namespace vetra

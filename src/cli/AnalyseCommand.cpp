#include "AnalyseCommand.h"

#include "EngineErrors.h"
#include "SkeletonTable.h"
#include "TAParametre.h"
#include "TransitionsAnalyse.h"
#include "WorkerPool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

const char* const Help =
    R"(Usage: vetra-cli analyse --db FILE [--params FILE] [--from ID] [--report-dir DIR]
                         [--report FILE]

Estimates the age at death of every record of the table TAData in FILE, from the
record with SKELETON_ID = ID (default: the first) to the last, in table order,
and stores the results in each record.

A record with nothing scored has its results cleared ("No data to analyze.").
A record whose sex, race or hazard is empty, or whose calculation fails, is
reported on stderr and skipped; the exit status is then 1. A parameter file of
the wrong version stops the run at once with exit status 1.

Records are analysed on as many threads as there are processors, at most four
(VETRA_ANALYSE_THREADS=n sets the number; 1 calculates one record after the
other); results, reports and messages come out in table order either way.

Options:
  --db FILE          the database file
  --params FILE      the parameter file (default: Parameters.dat beside vetra-cli)
  --from ID          start at the record with this SKELETON_ID
  --report-dir DIR   write the analysis report of each record to DIR/<SKELETON_ID>.txt
  --report FILE      rewrite FILE with the report of each analysed record, as the
                     window rewrites TATree.txt: at the end it holds the last one
  -h, --help         this text
)";

// Shows "analysed n of m" on a terminal, at most a few times a second.
class Progress
{
public:
    explicit Progress(int total) : FTotal(total), FOn(isatty(STDERR_FILENO) == 1)
    {
        FTimer.start();
    }
    void step(int done)
    {
        if (!FOn || FTimer.elapsed() < 200)
            return;
        FTimer.restart();
        std::fprintf(stderr, "\ranalysed %d of %d records", done, FTotal);
        std::fflush(stderr);
        FShown = true;
    }
    // Clears the progress line before a message or at the end.
    void clear()
    {
        if (FShown)
            std::fputs("\r\033[K", stderr);
        FShown = false;
    }

private:
    int FTotal;
    bool FOn;
    bool FShown = false;
    QElapsedTimer FTimer;
};

QString recordLabel(SkeletonTable& table)
{
    return QStringLiteral("%1 %2").arg(table.displayText("SKELETON_ID"),
                                       table.displayText("SKELETON_NAME"));
}

struct Reports {
    QString dir;  // one file per record
    QString file; // rewritten by every record
};

// A record between its reading and its storing. The records of a chunk are
// read in table order, analysed side by side, then stored, reported and
// written to stderr in table order: the database, the reports and the
// messages come out as when each record is calculated in turn, as the
// window's Calculate runs it.
struct PendingRecord {
    int row = 0;
    int id = 0;
    QString label;
    const char* emptyField = nullptr; // SEX, RACE or HAZARDFUNC found empty
    TAnalyseDataSetPtr dataSet;
    THazardParams hazard{};     // the model the set-up selected for this record
    std::exception_ptr failure; // from the set-up or the analysis
};

// Reads the current record; false when the parameter file has the wrong
// version, which ends the run after the records before it.
bool readRecord(SkeletonTable& table, const std::string& parameterFile, PendingRecord& record,
                std::exception_ptr& wrongVersion)
{
    record.row = table.recNo();
    record.label = recordLabel(table);
    for (const char* field : {"SEX", "RACE", "HAZARDFUNC"})
        if (table.displayText(field).isEmpty()) {
            record.emptyField = field;
            return true;
        }
    record.id = table.FieldAsInteger("SKELETON_ID");
    const std::string sex = table.FieldAsText("SEX");
    const std::string race = table.FieldAsText("RACE");
    const std::string hazard = table.FieldAsText("HAZARDFUNC");
    try {
        record.dataSet =
            NewAnalyseDataSet(record.id, table, parameterFile, sex, race, "logit", hazard);
        record.hazard = HazardParams;
    } catch (const EWrongParameterVersion&) {
        wrongVersion = std::current_exception();
        return false;
    } catch (...) {
        record.failure = std::current_exception();
    }
    return true;
}

// Analyses the records read without failure. Analyse reads the engine-wide
// hazard model, so the records run in groups of one model, the model set
// while no analysis runs.
void analyseRecords(std::vector<PendingRecord>& records, WorkerPool& pool)
{
    const THazardParams selected = HazardParams;
    std::vector<THazardParams> models;
    for (const PendingRecord& r : records)
        if (r.dataSet && !r.failure &&
            std::find(models.begin(), models.end(), r.hazard) == models.end())
            models.push_back(r.hazard);
    std::vector<PendingRecord*> group;
    for (const THazardParams& model : models) {
        group.clear();
        for (PendingRecord& r : records)
            if (r.dataSet && !r.failure && r.hazard == model)
                group.push_back(&r);
        HazardParams = model;
        pool.Run(group.size(), [&](std::size_t i) {
            try {
                Analyse(group[i]->dataSet.get());
            } catch (...) {
                group[i]->failure = std::current_exception();
            }
        });
    }
    HazardParams = selected;
}

// Stores the results of one record and writes its reports; false when the
// record was reported as failed.
bool storeRecord(SkeletonTable& table, PendingRecord& record, const Reports& reports,
                 Progress& progress)
{
    if (record.emptyField != nullptr) {
        progress.clear();
        printError(QStringLiteral("%1: %2 is empty").arg(record.label, record.emptyField));
        return false;
    }
    TAnalyseDataSetPtr& dataSet = record.dataSet;
    try {
        if (record.failure)
            std::rethrow_exception(record.failure);
        StoreResults(record.id, table, dataSet.get());
        if (!dataSet) {
            progress.clear();
            printError(QStringLiteral("%1: No data to analyze.").arg(record.label));
        } else {
            if (!reports.dir.isEmpty())
                WriteAnalyseTree(
                    dataSet.get(),
                    QDir(reports.dir).filePath(QString::number(record.id) + ".txt").toStdString());
            if (!reports.file.isEmpty())
                WriteAnalyseTree(dataSet.get(), reports.file.toStdString());
        }
    } catch (const std::exception& e) {
        FreeAnalyseDataSet(dataSet);
        // A batch must not leave half of a record's results for the next post.
        table.cancel();
        progress.clear();
        printError(QStringLiteral("%1: %2").arg(record.label, QString::fromStdString(e.what())));
        return false;
    }
    FreeAnalyseDataSet(dataSet);
    return true;
}

// Threads for the analyses: the processors, at most four; VETRA_ANALYSE_THREADS
// overrides (1 calculates each record in turn).
unsigned analyseThreads()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VETRA_ANALYSE_THREADS", &ok);
    if (ok && n >= 1)
        return unsigned(std::min(n, 64));
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

} // namespace

CliCommand AnalyseCommand::command()
{
    return {"analyse", "estimate the age of every record and store the results",
            &AnalyseCommand::run};
}

int AnalyseCommand::run(const QStringList& args)
{
    CliOptions options("analyse", Help);
    options.addValueOption("db", "FILE");
    options.addValueOption("params", "FILE");
    options.addValueOption("from", "ID");
    options.addValueOption("report-dir", "DIR");
    options.addValueOption("report", "FILE");
    if (!options.parse(args, 0))
        return ExitOk;
    const QString db = options.required("db");
    requireFile(db, "database");
    const QString params = options.isSet("params")
                               ? options.value("params")
                               : QDir(QCoreApplication::applicationDirPath())
                                     .filePath(QStringLiteral("Parameters.dat"));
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

    SkeletonTable table;
    table.setDatabaseFile(db);
    table.open();
    if (options.isSet("from") && !table.locateId(from))
        throw UsageError("no record with SKELETON_ID " + std::to_string(from) + " in \"" +
                         db.toStdString() + "\"");
    Progress progress(table.recordCount() - std::max(table.recNo(), 0));
    const std::string parameterFile = params.toStdString();
    int status = ExitOk;
    int done = 0;
    WorkerPool pool(analyseThreads());
    // One thread calculates each record in turn, read, analysed and stored.
    const std::size_t Chunk = pool.Threads() == 1 ? 1 : 32;
    std::vector<PendingRecord> records;
    while (!table.eof()) {
        records.clear();
        std::exception_ptr wrongVersion;
        int lastRow = -1;
        while (!table.eof() && records.size() < Chunk) {
            PendingRecord record;
            if (!readRecord(table, parameterFile, record, wrongVersion))
                break;
            lastRow = record.row;
            records.push_back(std::move(record));
            table.next();
        }
        analyseRecords(records, pool);
        for (PendingRecord& record : records) {
            table.moveTo(record.row);
            if (!storeRecord(table, record, reports, progress))
                status = ExitFailed;
            progress.step(++done);
        }
        if (wrongVersion) {
            progress.clear();
            try {
                std::rethrow_exception(wrongVersion);
            } catch (const EWrongParameterVersion& e) {
                printError(QString::fromStdString(e.what()));
            }
            return ExitFailed;
        }
        table.moveTo(lastRow);
        table.next();
    }
    progress.clear();
    return status;
}

#include "AnalyseCommand.h"

#include "EngineErrors.h"
#include "SkeletonTable.h"
#include "TAParametre.h"
#include "TransitionsAnalyse.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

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

// The calculation of the current record, as the window's Calculate runs it.
// Returns false when the record was reported as failed.
struct Reports {
    QString dir;  // one file per record
    QString file; // rewritten by every record
};

bool calculate(SkeletonTable& table, const std::string& parameterFile, const Reports& reports,
               Progress& progress)
{
    const QString label = recordLabel(table);
    for (const char* field : {"SEX", "RACE", "HAZARDFUNC"})
        if (table.displayText(field).isEmpty()) {
            progress.clear();
            printError(QStringLiteral("%1: %2 is empty").arg(label, field));
            return false;
        }
    const int id = table.FieldAsInteger("SKELETON_ID");
    const std::string sex = table.FieldAsText("SEX");
    const std::string race = table.FieldAsText("RACE");
    const std::string hazard = table.FieldAsText("HAZARDFUNC");
    TAnalyseDataSetPtr dataSet;
    try {
        dataSet = NewAnalyseDataSet(id, table, parameterFile, sex, race, "logit", hazard);
        Analyse(dataSet.get());
        StoreResults(id, table, dataSet.get());
        if (!dataSet) {
            progress.clear();
            printError(QStringLiteral("%1: No data to analyze.").arg(label));
        } else {
            if (!reports.dir.isEmpty())
                WriteAnalyseTree(
                    dataSet.get(),
                    QDir(reports.dir).filePath(QString::number(id) + ".txt").toStdString());
            if (!reports.file.isEmpty())
                WriteAnalyseTree(dataSet.get(), reports.file.toStdString());
        }
    } catch (const EWrongParameterVersion&) {
        FreeAnalyseDataSet(dataSet);
        throw;
    } catch (const std::exception& e) {
        FreeAnalyseDataSet(dataSet);
        // A batch must not leave half of a record's results for the next post.
        table.cancel();
        progress.clear();
        printError(QStringLiteral("%1: %2").arg(label, QString::fromStdString(e.what())));
        return false;
    }
    FreeAnalyseDataSet(dataSet);
    return true;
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
    try {
        while (!table.eof()) {
            if (!calculate(table, parameterFile, reports, progress))
                status = ExitFailed;
            progress.step(++done);
            table.next();
        }
    } catch (const EWrongParameterVersion& e) {
        progress.clear();
        printError(QString::fromStdString(e.what()));
        return ExitFailed;
    }
    progress.clear();
    return status;
}

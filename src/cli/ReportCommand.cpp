#include "ReportCommand.h"

#include "CaseReport.h"
#include "SkeletonTable.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace vetra
{

namespace
{

const char* const Help =
    R"(Usage: vetra-cli report --db DB --id N [--params FILE] [--out FILE.pdf]
                        [--page a4|letter] [--history] [--sign]

Writes the case report of the record with SKELETON_ID = N as PDF: the skeleton,
its scores, the results stored in the record, the likelihood curves, the
parameter file (path, version line, first comment, SHA-256) and the database,
and a signature block. The record is calculated again for the curves; nothing
is stored. When the stored results differ from that calculation, the report
and stderr say so. A record with nothing scored gives a "No data to analyze."
page.

The database is only read, unless --sign is given: then the report is
recorded in the record's history ("report issued", with the PDF's SHA-256) and
the examiner running the command signs the record off with it ("signed off":
the PDF's SHA-256 and who signed); vetra-cli verify --report FILE.pdf checks it
later. A report of a record signed off before says which signed report it
supersedes.

Options:
  --db DB          the database file, or a server as postgresql://user@host/dbname
  --id N           the record's SKELETON_ID
  --params FILE    the parameter file (default: the window's Parameters.dat, see
                   analyse)
  --out FILE       the PDF to write (default: <N>.pdf in the working directory)
  --page SIZE      a4 or letter (default: by the locale's measurement system)
  --history        list the record's history in the report
  --sign           record the report and sign the record off with it (the
                   database must take writes)
  -h, --help       this text
)";

} // namespace

int ReportCommand::pageSizeOption(const QString& value)
{
    if (value.isEmpty())
        return DefaultReportPageSize();
    if (value.compare(QLatin1String("a4"), Qt::CaseInsensitive) == 0)
        return QPageSize::A4;
    if (value.compare(QLatin1String("letter"), Qt::CaseInsensitive) == 0)
        return QPageSize::Letter;
    throw UsageError("--page takes a4 or letter, not '" + value.toStdString() + "'");
}

CliCommand ReportCommand::command()
{
    return {"report", "write the case report of one record as PDF", &ReportCommand::run, true};
}

int ReportCommand::run(const QStringList& args)
{
    CliOptions options("report", Help);
    options.addValueOption("db", "DB");
    options.addValueOption("id", "N");
    options.addValueOption("params", "FILE");
    options.addValueOption("out", "FILE");
    options.addValueOption("page", "SIZE");
    options.addFlagOption("history");
    options.addFlagOption("sign");
    if (!options.parse(args, 0))
        return ExitOk;
    const QString db = options.required("db");
    requireDatabase(db);
    bool ok = false;
    const int id = options.required("id").toInt(&ok);
    if (!ok)
        throw UsageError("--id needs a SKELETON_ID, not '" + options.value("id").toStdString() +
                         "'");
    const QString params =
        options.isSet("params") ? options.value("params") : defaultParameterFile();
    requireFile(params, "parameter file");
    const auto pageSize = QPageSize::PageSizeId(pageSizeOption(options.value("page")));
    const QString out =
        options.isSet("out") ? options.value("out") : QStringLiteral("%1.pdf").arg(id);
    if (!QFileInfo(out).absoluteDir().exists())
        throw UsageError("the folder of \"" + out.toStdString() + "\" does not exist");

    const bool sign = options.isSet("sign");
    SkeletonTable table;
    table.setDatabase(db);
    table.setReadOnly(!sign); // a read never changes the file
    table.open();
    if (sign && table.isReadOnly())
        throw UsageError("--sign records the sign-off in the database, and \"" + db.toStdString() +
                         "\" can only be read");
    if (!table.LocateId(id))
        throw UsageError("no record with SKELETON_ID " + std::to_string(id) + " in \"" +
                         db.toStdString() + "\"");
    const auto report = CaseReport::analyseCurrent(table, params, db);
    const std::vector<HistoryEntry> history = table.history(id);
    report->setHistory(history, options.isSet("history"));
    if (!report->staleColumns().isEmpty())
        printError(QStringLiteral("vetra-cli report: the results stored in record %1 differ from "
                                  "a new calculation (%2); the report says so")
                       .arg(id)
                       .arg(report->staleColumns().join(", ")));
    const int pages = report->writePdf(out, pageSize);
    std::printf("%s: %d page%s\n", QDir::toNativeSeparators(out).toLocal8Bit().constData(), pages,
                pages == 1 ? "" : "s");
    if (!sign)
        return ExitOk;
    CaseReport::recordIssued(table, id, out, history, true);
    printError(QStringLiteral("record %1 signed off by %2 with %3")
                   .arg(id)
                   .arg(table.author().who, QDir::toNativeSeparators(out)));
    return ExitOk;
}

} // namespace vetra

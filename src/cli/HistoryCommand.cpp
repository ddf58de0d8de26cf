/*
 * Reads the history of one record or of all and writes it to stdout, one row per event, as CSV or
 * JSON. The options are checked before the database is opened, so a mistyped number or date is
 * reported as a usage error without touching it. The selection by record and start time is left to
 * the table; the code here only formats the entries, in the order in which they arrive.
 */
#include "HistoryCommand.h"

#include "SkeletonTable.h"

#include <QDate>
#include <QDateTime>

#include <cstdio>

namespace vetra
{

namespace
{

const char* const Help =
    R"(Usage: vetra-cli history --db DB [--id N] [--since DATE] [--format csv|json]

Writes the history of the records of DB (the table TAData_History) on stdout,
oldest first: one row per event (history starts here, created, imported,
edited, analysed, report issued, signed off, deleted, copied in) with its time
(UTC), who (the operating-system user, or on a server the database role), the
host, the program and its version, what happened in words (WHAT), and the same
as JSON (DETAILS: values, changed columns old and new, the parameter file and
its SHA-256, a report's SHA-256), and the row's hash, chained to the row before
it of the same record (vetra-cli verify checks the chain).

The database is only read. A database never opened for writing since it had
no history has none.

Options:
  --db DB          the database file, or a server as postgresql://user@host/dbname
  --id N           only the record with this SKELETON_ID (deleted ones too)
  --since DATE     only events from DATE on: 2026-12-18, or a time as
                   2026-12-18T14:30 (UTC unless it names its offset)
  --format FORMAT  csv (default) or json
  -h, --help       this text
)";

// The stored form of a time given on the command line, compared as text.
QString sinceText(const QString& given)
{
    const QDate date = QDate::fromString(given, Qt::ISODate);
    // The bare date is enough for a comparison as text: "2026-12-18" is the beginning of every
    // time on that day and so sorts before all of them, which keeps the whole day in the result.
    if (date.isValid())
        return date.toString(Qt::ISODate);
    QDateTime time = QDateTime::fromString(given, Qt::ISODateWithMs);
    if (!time.isValid())
        throw UsageError("--since takes a date as 2026-12-18 or a time as 2026-12-18T14:30, not '" +
                         given.toStdString() + "'");
    if (time.timeSpec() == Qt::LocalTime)
        time = QDateTime(time.date(), time.time(), Qt::UTC);
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace

CliCommand HistoryCommand::command()
{
    return {"history", "write the history of the records as CSV or JSON", &HistoryCommand::run};
}

int HistoryCommand::run(const QStringList& args)
{
    CliOptions options("history", Help);
    options.addValueOption("db", "DB");
    options.addValueOption("id", "N");
    options.addValueOption("since", "DATE");
    options.addValueOption("format", "FORMAT");
    if (!options.parse(args, 0))
        return ExitOk;
    const QString db = options.required("db");
    const TableFormat format = tableFormat(options);
    // 0 stands for no --id. It cannot be confused with a given number, because the check below
    // accepts only numbers from 1 up: "12a" fails the conversion, "0" and "-3" fail the range.
    qint64 id = 0;
    if (options.isSet("id")) {
        bool ok = false;
        id = options.value("id").toLongLong(&ok);
        if (!ok || id <= 0)
            throw UsageError("--id needs a SKELETON_ID, not '" + options.value("id").toStdString() +
                             "'");
    }
    const QString since = options.isSet("since") ? sinceText(options.value("since")) : QString();
    requireDatabase(db);

    SkeletonTable table;
    table.setDatabase(db);
    table.setReadOnly(true); // a read never changes the file
    table.open();
    // This is a notice, not a failure: the run goes on, stdout still gets a CSV header or a JSON
    // array, and the exit status stays ExitOk.
    if (!table.hasHistory())
        printError(QStringLiteral("vetra-cli history: %1 has no history yet; it gets one when it "
                                  "is first opened for writing")
                       .arg(db));
    const std::vector<HistoryEntry> entries = table.history(id, since);
    if (format == TableFormat::Csv) {
        // The names must stay in the order of the list built below, since nothing else ties a cell
        // to its column.
        writeOut("HISTORY_ID,SKELETON_ID,EVENT_TIME,EVENT,WHO,HOST,PROGRAM,WHAT,DETAILS,"
                 "PREVIOUS_HASH,ROW_HASH\n");
        // Text cells go through csvCell because they may hold commas or quotes; DETAILS, being
        // JSON, usually holds both. The two numbers and the two hashes are joined as they are.
        for (const HistoryEntry& e : entries)
            writeOut(QStringList{QString::number(e.historyId), QString::number(e.skeletonId),
                                 csvCell(e.time), csvCell(e.event), csvCell(e.who), csvCell(e.host),
                                 csvCell(e.program), csvCell(e.summary()), csvCell(e.details),
                                 e.previousHash, e.hash}
                         .join(',') +
                     '\n');
    } else {
        writeOut("[");
        bool first = true;
        // The separator and the two numbers fill %1 to %3 first. The nine texts then go in through
        // a single arg call, which fills %4 to %12 at once, so a "%5" inside a name or the details
        // is not taken for a placeholder. Details that give no object members are written as a
        // quoted string, so that stray text cannot break the array; a plain "{}" is excepted and
        // stays an object.
        for (const HistoryEntry& e : entries) {
            // DETAILS is stored as JSON and goes in as it is.
            writeOut(
                QStringLiteral("%1\n  {\"HISTORY_ID\": %2, \"SKELETON_ID\": %3, \"EVENT_TIME\": "
                               "%4, \"EVENT\": %5, \"WHO\": %6, \"HOST\": %7, \"PROGRAM\": %8, "
                               "\"WHAT\": %9, \"DETAILS\": %10, \"PREVIOUS_HASH\": %11, "
                               "\"ROW_HASH\": %12}")
                    .arg(first ? "" : ",")
                    .arg(e.historyId)
                    .arg(e.skeletonId)
                    .arg(jsonString(e.time), jsonString(e.event), jsonString(e.who),
                         jsonString(e.host), jsonString(e.program), jsonString(e.summary()),
                         e.detailsObject().isEmpty() && e.details != "{}" ? jsonString(e.details)
                                                                          : e.details,
                         jsonString(e.previousHash), jsonString(e.hash)));
            first = false;
        }
        // Without entries the opening bracket is closed on the same line, giving "[]".
        writeOut(entries.empty() ? "]\n" : "\n]\n");
    }
    std::fflush(stdout);
    return ExitOk;
}

} // namespace vetra

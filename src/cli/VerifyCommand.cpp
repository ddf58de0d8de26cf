/*
 * Checks a database's record history and, if asked, looks up a PDF in it. The run reads the PDF
 * first, then opens the table read-only and groups the history by record. One pass over the table
 * compares each record with its replayed history, a second over the history checks the chains and
 * finds records that vanished. Both report through one counter, which decides the exit status
 * together with what is found about the PDF.
 */
#include "VerifyCommand.h"

#include "Sha256.h"
#include "SkeletonTable.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <cstdio>
#include <set>

namespace vetra
{

namespace
{

// The exit statuses promised here are the ones run returns, so the two have to be changed
// together.
const char* const Help = R"(Usage: vetra-cli verify --db DB [--report FILE.pdf]

Checks the history of DB (the table TAData_History) and the records against it:
- each history row's hash matches its contents and follows the row before it
  of the same record, so no row was altered or taken out;
- replaying each record's history (its first values, then every edit and
  analysis) gives the values the record holds now, so nothing was changed
  behind the history's back; a record deleted without its history saying so,
  or one without history, is named too.

With --report, says whether FILE.pdf is the signed report of its record (its
SHA-256 recorded by a sign-off), only a report issued, or no report recorded
in DB, and whether the record changed after it.

The database is only read. Every problem found is written on stdout, one line
each. Exit status: 0 when everything holds (and the PDF is the signed report
of a record unchanged since), 1 otherwise.

Options:
  --db DB           the database file, or a server as postgresql://user@host/dbname
  --report FILE     a case report PDF to look up
  -h, --help        this text
)";

// Prints one line in the encoding of the system's locale, with the line break added here, so
// callers pass their text without one.
void say(const QString& text)
{
    std::fputs(text.toLocal8Bit().append('\n').constData(), stdout);
}

QString shown(const std::map<QString, QString>& values, const QString& column)
{
    // A missing column reads as the word empty, without quotes; a column that holds an empty
    // string reads as '' and can be told apart.
    const auto it = values.find(column);
    return it == values.end() ? QStringLiteral("empty") : QStringLiteral("'%1'").arg(it->second);
}

// The columns where two sets of values differ, in the table's order.
QStringList differences(const std::map<QString, QString>& now,
                        const std::map<QString, QString>& history)
{
    // The set joins the columns of both sides, each once, so a value present on one side alone is
    // found too.
    std::set<QString> columns;
    for (const auto& [c, v] : now)
        columns.insert(c);
    for (const auto& [c, v] : history)
        columns.insert(c);
    QStringList lines;
    for (const QString& c : columns) {
        const auto a = now.find(c);
        const auto b = history.find(c);
        // The first test catches a column that only one side has. Past it, both sides have the
        // column, so b can be read once a is known to exist; swapping the tests could read past
        // the end of history.
        if ((a == now.end()) != (b == history.end()) || (a != now.end() && a->second != b->second))
            lines << QStringLiteral("%1 is %2, its history says %3")
                         .arg(c, shown(now, c), shown(history, c));
    }
    return lines;
}

} // namespace

CliCommand VerifyCommand::command()
{
    // Ties the name and the one-line description of the command to run.
    return {"verify", "check the history of the records, and a filed report", &VerifyCommand::run};
}

int VerifyCommand::run(const QStringList& args)
{
    CliOptions options("verify", Help);
    options.addValueOption("db", "DB");
    options.addValueOption("report", "FILE");
    // When parse returns false the run ends with success, before the database option is asked for.
    if (!options.parse(args, 0))
        return ExitOk;
    const QString db = options.required("db");
    requireDatabase(db);
    // Stays null without --report, which ends the run after the history check.
    QByteArray pdf;
    const QString pdfPath = options.value("report");
    if (options.isSet("report")) {
        // The PDF is read before the database is opened, so an unreadable file ends the run before
        // any check has started.
        requireFile(pdfPath, "report");
        QFile file(pdfPath);
        if (!file.open(QIODevice::ReadOnly))
            throw UsageError(QStringLiteral("cannot read \"%1\": %2")
                                 .arg(pdfPath, file.errorString())
                                 .toStdString());
        pdf = file.readAll();
    }

    SkeletonTable table;
    table.setDatabase(db);
    // Has to come before open: a database without history gets one when opened for writing, and a
    // check must not change what it checks.
    table.setReadOnly(true);
    table.open();
    table.checkIntegrity();
    // Without history nothing can be confirmed, so this counts as a failure and not as an empty
    // success.
    if (!table.hasHistory()) {
        say(QStringLiteral("%1 has no history: it gets one when it is first opened for writing")
                .arg(db));
        return ExitFailed;
    }
    // The list has to outlive the lookup of the PDF, which keeps pointers to its entries.
    const std::vector<HistoryEntry> all = table.history();
    const auto records = RecordHistory::byRecord(all);
    int problems = 0;
    // Prints a problem and counts it in one step, so the total at the end agrees with the lines
    // printed.
    const auto problem = [&](qint64 id, const QString& text) {
        say(QStringLiteral("record %1: %2").arg(id).arg(text));
        ++problems;
    };
    // The ids found in the table, collected here so that the second pass can tell which records of
    // the history are gone.
    std::set<qint64> present;
    for (int row = 0; row < table.recordCount(); ++row) {
        const qint64 id = table.valueAt(row, "SKELETON_ID").toLongLong();
        present.insert(id);
        const auto it = records.find(id);
        if (it == records.end()) {
            problem(id, QStringLiteral("has no history: it was added behind the history's back"));
            continue;
        }
        // An empty result means that the history ends in a deletion, which contradicts the row
        // just read.
        const auto replayed = RecordHistory::replay(it->second);
        if (!replayed) {
            problem(id, QStringLiteral("is in the table, but its history says it was deleted"));
            continue;
        }
        for (const QString& d : differences(table.storedTexts(row), *replayed))
            problem(id, d + QStringLiteral(" (changed behind the history's back)"));
    }
    // The chains are checked for deleted records as well, since this pass goes by the history and
    // not by the table.
    for (const auto& [id, entries] : records) {
        for (const QString& fault : RecordHistory::chainFaults(entries))
            problem(id, fault);
        // The opposite case to the one above: replay still yields values, so no deletion was
        // recorded, yet the table has no such row.
        if (!present.count(id) && RecordHistory::replay(entries))
            problem(id, QStringLiteral("is gone from the table, but its history says nothing of "
                                       "its deletion"));
    }
    say(problems == 0 ? QStringLiteral("%1 records, %2 history rows: the history holds")
                            .arg(table.recordCount())
                            .arg(all.size())
                      : QStringLiteral("%1 problems found in %2").arg(problems).arg(db));

    if (pdf.isNull())
        return problems == 0 ? ExitOk : ExitFailed;
    // The hash is taken over the file's full bytes, zero bytes included, and compared as text with
    // the one stored in the history.
    const QString sha = QString::fromStdString(Sha256Hex(pdf.toStdString()));
    const QString file = QDir::toNativeSeparators(pdfPath);
    const HistoryEntry* issued = nullptr;
    const HistoryEntry* signedOff = nullptr;
    // The last matching sign-off is kept, but the first matching issue. With an issue at entry 4,
    // a sign-off at 7 and another issue at 9, the sign-off at 7 is the one reported.
    for (const HistoryEntry& e : all) {
        if (e.detailsObject().value(QStringLiteral("sha256")).toString() != sha)
            continue;
        if (e.event == HistoryEvent::SignedOff)
            signedOff = &e;
        else if (e.event == HistoryEvent::ReportIssued && !issued)
            issued = &e;
    }
    // A sign-off outweighs an issue, even if the issue came later.
    const HistoryEntry* found = signedOff ? signedOff : issued;
    if (!found) {
        say(QStringLiteral("%1 (SHA-256 %2) is no report recorded in %3").arg(file, sha, db));
        return ExitFailed;
    }
    if (signedOff)
        say(QStringLiteral("%1 is the signed report of record %2, signed off on %3 by %4")
                .arg(file)
                .arg(found->skeletonId)
                .arg(found->time, found->who));
    else
        say(QStringLiteral("%1 is a report of record %2 issued on %3 by %4, not signed off")
                .arg(file)
                .arg(found->skeletonId)
                .arg(found->time, found->who));
    // What changed the record after this report.
    std::vector<HistoryEntry> after;
    bool seen = false;
    // seen is set after the test, so the found entry itself stays out: with entries 4, 7 and 9 and
    // 7 found, only 9 is collected.
    for (const HistoryEntry& e : records.at(found->skeletonId)) {
        if (seen)
            after.push_back(e);
        seen = seen || e.historyId == found->historyId;
    }
    // signOffOf judges changes after a sign-off. A copy of the found entry, marked as one and put
    // in front, lets the same rule serve a report that was merely issued; the history itself is
    // untouched.
    HistoryEntry mark = *found;
    mark.event = HistoryEvent::SignedOff;
    after.insert(after.begin(), mark);
    const RecordHistory::SignOff since = RecordHistory::signOffOf(after);
    if (since.changedSince)
        say(QStringLiteral("record %1 has changed since: %2 on %3 by %4")
                .arg(found->skeletonId)
                .arg(since.changedEvent, since.changedTime, since.changedBy));
    else
        say(QStringLiteral("record %1 has not changed since").arg(found->skeletonId));
    // All three must hold. A report issued but not signed off gives a failure even when the
    // history is in order and the record unchanged.
    return problems == 0 && signedOff && !since.changedSince ? ExitOk : ExitFailed;
}

} // namespace vetra

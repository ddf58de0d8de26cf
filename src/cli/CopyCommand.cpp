/*
 * Copies a whole skeleton table, with its history, from one database to another. The source is
 * opened read-only and checked before the target is opened, and a target with records is turned
 * away unless appending was asked for. Records, their histories and the limit for new ids are then
 * written in one batch, which is committed at the end or rolled back on any exception.
 */
#include "CopyCommand.h"

#include "DatabaseLocation.h"
#include "SkeletonTable.h"

#include <QVariant>

#include <map>

namespace vetra
{

namespace
{

const char* const Help = R"(Usage: vetra-cli copy --from DB --to DB [--append]

Copies every record of the table TAData from one database to another: a file
onto a server, a server into a file, or between two of either. Each record
keeps its SKELETON_ID, and new records on the target get higher ones.

The source is only read, and its pages are checked first: a damaged source
stops the copy before the target is created or touched.

Each record's history (TAData_History) goes with it, its rows as they were,
followed by a "copied in" row; so does the history of records deleted at the
source.

The target is created when it does not exist. A target that already holds
records is refused unless --append is given; a record whose SKELETON_ID the
target already holds stops the copy. The copy is one transaction on the
target: when it fails, the target is left as it was.

A database is a file or a server as postgresql://user@host:port/dbname (or
postgresql:///dbname?host=/socket/folder). A server's password comes from the
password file (~/.pgpass or PGPASSFILE), a service file or the environment,
never from the command line.

Options:
  --from DB    the database to copy from
  --to DB      the database to copy to
  --append     add to the records the target already holds
  -h, --help   this text
)";

} // namespace

CliCommand CopyCommand::command()
{
    return {"copy", "copy the whole skeleton table to another database", &CopyCommand::run};
}

int CopyCommand::run(const QStringList& args)
{
    CliOptions options("copy", Help);
    options.addValueOption("from", "DB");
    options.addValueOption("to", "DB");
    options.addFlagOption("append");
    // False means the help was printed, which counts as success.
    if (!options.parse(args, 0))
        return ExitOk;
    const QString from = options.required("from");
    const QString to = options.required("to");
    requireDatabase(from);
    // A target file may not exist yet, so only a server URL can be checked beforehand.
    if (DatabaseLocation::isServerUrl(to))
        requireDatabase(to);

    SkeletonTable source;
    source.setDatabase(from);
    source.setReadOnly(true);
    source.open();
    // A damaged page can hide records from a read that still ends well:
    // the whole file is checked before the target is created or touched.
    source.checkIntegrity();
    SkeletonTable target;
    target.setDatabase(to);
    target.open();
    // Tested before the batch begins, so a refusal has nothing to roll back. It returns the
    // failure status itself instead of throwing a UsageError.
    if (target.recordCount() > 0 && !options.isSet("append")) {
        printError(QStringLiteral("vetra-cli copy: %1 already holds %2 records; give --append "
                                  "to add to them")
                       .arg(to)
                       .arg(target.recordCount()));
        return ExitFailed;
    }
    const QStringList names = source.fieldNames();
    // Each record's history goes with it, its rows as they are, then the
    // copy's own row; the history of records deleted at the source too.
    std::map<qint64, std::vector<HistoryEntry>> carried = RecordHistory::byRecord(source.history());
    // Set before the first insert so that it applies to each copied record. The password is taken
    // out of the source's name because this text is stored in the target's history.
    target.setInsertEvent(HistoryEvent::CopiedIn,
                          {{QStringLiteral("from"), DatabaseLocation::withoutPassword(from)}});
    target.beginBatch();
    try {
        for (int row = 0; row < source.recordCount(); ++row) {
            // The first field name is taken as the id column; the field loop below therefore
            // starts at 1.
            const int id = source.valueAt(row, names[0]).toInt();
            if (const auto it = carried.find(id); it != carried.end()) {
                target.carryHistory(it->second);
                // Entries used here are removed, so what is left after the loop belongs to ids
                // with no record in the source.
                carried.erase(it);
            }
            target.insertCopy(id);
            // Invalid values are skipped, leaving those fields as insertCopy set them up.
            for (int c = 1; c < names.size(); ++c)
                if (const QVariant v = source.valueAt(row, names[c]); v.isValid())
                    target.setValue(names[c], v);
            target.Post();
        }
        // Without this pass the histories of deleted records would be lost.
        for (const auto& [id, entries] : carried)
            target.carryHistory(entries);
        // Ids deleted at the source are not given again at the target either.
        target.keepIdsAbove(source.lastIdGiven());
        // Inside the try, so a failing commit is rolled back as well. The exception is passed on,
        // and the success message below is reached only after a commit.
        target.commitBatch();
    } catch (...) {
        target.rollbackBatch();
        throw;
    }
    printError(
        QStringLiteral("%1 records copied from %2 to %3").arg(source.recordCount()).arg(from, to));
    return ExitOk;
}

} // namespace vetra

/*
 * Prints the whole record table on stdout, either as CSV or as a JSON array, without writing to
 * the database. The run checks the command line first, then opens the table and takes its column
 * names once, so header, cells and JSON keys share one order. The history is read once as well and
 * grouped by record, and both formats get their extra last column from the same lookup.
 */
#include "ExportCommand.h"

#include "SkeletonTable.h"

#include <QVariant>

#include <cstdio>

namespace vetra
{

namespace
{

const char* const Help = R"(Usage: vetra-cli export --db DB [--format csv|json]

Writes every record of the table TAData in DB, with every column, in table
order, on stdout. A null value is an empty cell (CSV) or null (JSON); reals are
written in their shortest exact form (37.2). The last column,
CHANGED_AFTER_SIGN_OFF, says of a record changed after it was signed off
"changed after sign-off on <date> by <who>" (from the history; empty
otherwise); import leaves it out.

Options:
  --db DB          the database file, or a server as postgresql://user@host/dbname
  --format FORMAT  csv (default) or json
  -h, --help       this text
)";

// Null is tested before the type, because a null text value would otherwise reach jsonString as an
// empty string and lose the difference. Whatever is not text is written without quotes.
QString jsonValue(const QVariant& v, FieldType type)
{
    if (!v.isValid())
        return QStringLiteral("null");
    if (type == FieldType::String)
        return jsonString(v.toString());
    return SkeletonTable::formatValue(v);
}

// Import recognises this spelling and skips the column, so a change here must be made there too or
// exported files no longer import.
const QString SignOffColumn = QStringLiteral("CHANGED_AFTER_SIGN_OFF");

} // namespace

CliCommand ExportCommand::command()
{
    return {"export", "write every record as CSV or JSON on stdout", &ExportCommand::run};
}

int ExportCommand::run(const QStringList& args)
{
    CliOptions options("export", Help);
    options.addValueOption("db", "DB");
    options.addValueOption("format", "FORMAT");
    if (!options.parse(args, 0))
        return ExitOk;
    const QString db = options.required("db");
    const TableFormat format = tableFormat(options);
    requireDatabase(db);

    SkeletonTable table;
    table.setDatabase(db);
    table.setReadOnly(true); // a read never changes the file
    table.open();
    const QStringList names = table.fieldNames();
    std::vector<FieldType> types;
    // Runs parallel to names: types[c] belongs to names[c], which the JSON branch relies on.
    for (const QString& n : names)
        types.push_back(table.fieldType(n));
    const auto history = RecordHistory::byRecord(table.history());
    // The first table field serves as the record number, so this depends on the column order. A
    // record without history gets an empty note.
    const auto signOffNote = [&](int row) {
        const auto it = history.find(table.valueAt(row, names[0]).toLongLong());
        return it == history.end() ? QString() : RecordHistory::signOffOf(it->second).changedNote();
    };

    if (format == TableFormat::Csv) {
        writeOut(names.join(',') + "," + SignOffColumn + '\n');
        for (int row = 0; row < table.recordCount(); ++row) {
            QStringList cells;
            for (const QString& n : names)
                cells << csvCell(SkeletonTable::formatValue(table.valueAt(row, n)));
            cells << csvCell(signOffNote(row));
            writeOut(cells.join(',') + '\n');
        }
    } else {
        writeOut("[");
        for (int row = 0; row < table.recordCount(); ++row) {
            QStringList members;
            for (int c = 0; c < int(names.size()); ++c)
                members << jsonString(names[c]) + ": " +
                               jsonValue(table.valueAt(row, names[c]), types[size_t(c)]);
            const QString note = signOffNote(row);
            members << jsonString(SignOffColumn) + ": " +
                           (note.isEmpty() ? QStringLiteral("null") : jsonString(note));
            // The comma goes before every row but the first, so no row needs to know whether
            // another follows. An empty table gives "[" and "]" on one line.
            writeOut((row ? ",\n  {" : "\n  {") + members.join(", ") + "}");
        }
        writeOut(table.recordCount() ? "\n]\n" : "]\n");
    }
    std::fflush(stdout);
    return ExitOk;
}

} // namespace vetra

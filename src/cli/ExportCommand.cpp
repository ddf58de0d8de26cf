#include "ExportCommand.h"

#include "Csv.h"
#include "Json.h"
#include "SkeletonTable.h"

#include <QByteArray>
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

QString jsonString(const QString& s)
{
    return QString::fromStdString(JsonString(s.toStdString()));
}

QString jsonValue(const QVariant& v, FieldType type)
{
    if (!v.isValid())
        return QStringLiteral("null");
    if (type == FieldType::String)
        return jsonString(v.toString());
    return SkeletonTable::formatValue(v);
}

const QString SignOffColumn = QStringLiteral("CHANGED_AFTER_SIGN_OFF");

void write(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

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
    const QString format = options.isSet("format") ? options.value("format") : "csv";
    if (format != "csv" && format != "json")
        throw UsageError("--format must be csv or json, not '" + format.toStdString() + "'");
    requireDatabase(db);

    SkeletonTable table;
    table.setDatabase(db);
    table.setReadOnly(true); // a read never changes the file
    table.open();
    const QStringList names = table.fieldNames();
    std::vector<FieldType> types;
    for (const QString& n : names)
        types.push_back(table.fieldType(n));
    const auto history = RecordHistory::byRecord(table.history());
    const auto signOffNote = [&](int row) {
        const auto it = history.find(table.valueAt(row, names[0]).toLongLong());
        return it == history.end() ? QString() : RecordHistory::signOffOf(it->second).changedNote();
    };

    if (format == "csv") {
        write(names.join(',') + "," + SignOffColumn + '\n');
        for (int row = 0; row < table.recordCount(); ++row) {
            QStringList cells;
            for (const QString& n : names)
                cells << QString::fromStdString(
                    CsvCell(SkeletonTable::formatValue(table.valueAt(row, n)).toStdString()));
            cells << QString::fromStdString(CsvCell(signOffNote(row).toStdString()));
            write(cells.join(',') + '\n');
        }
    } else {
        write("[");
        for (int row = 0; row < table.recordCount(); ++row) {
            QStringList members;
            for (int c = 0; c < int(names.size()); ++c)
                members << jsonString(names[c]) + ": " +
                               jsonValue(table.valueAt(row, names[c]), types[size_t(c)]);
            const QString note = signOffNote(row);
            members << jsonString(SignOffColumn) + ": " +
                           (note.isEmpty() ? QStringLiteral("null") : jsonString(note));
            write((row ? ",\n  {" : "\n  {") + members.join(", ") + "}");
        }
        write(table.recordCount() ? "\n]\n" : "]\n");
    }
    std::fflush(stdout);
    return ExitOk;
}

} // namespace vetra

#include "ImportCommand.h"

#include "CsvReader.h"
#include "EngineErrors.h"
#include "SkeletonTable.h"

#include <QFile>
#include <QHash>
#include <QVariant>

#include <vector>

namespace vetra {

namespace
{

const char* const Help = R"(Usage: vetra-cli import --db FILE CSV

Appends one skeleton record per row of CSV to the table TAData in FILE, creating
the database when it does not exist.

The first row names the columns (case ignored; any of the table's columns).
SKELETON_ID is never taken from the file: the table assigns it. Empty cells are
null. Cells may be quoted ("Grave 3, north"), with "" for a quote inside.

The import is one transaction: an unknown column or a cell that does not fit
its column's type rejects the whole file with a message naming the line and the
column, and nothing is imported.

Options:
  --db FILE   the database file
  -h, --help  this text
)";

struct Plan {
    std::vector<int> columns; // table column per CSV column; -1: skipped (SKELETON_ID)
    std::vector<std::vector<std::pair<int, QVariant>>> rows; // non-null values per row
};

[[noreturn]] void reject(int line, const QString& message)
{
    throw ETableError(QStringLiteral("line %1: %2").arg(line).arg(message).toStdString());
}

[[noreturn]] void rejectCell(int line, const QString& column, const QString& message)
{
    throw ETableError(
        QStringLiteral("line %1, column %2: %3").arg(line).arg(column, message).toStdString());
}

// Converts every cell before anything is written, so a bad file changes nothing.
Plan planImport(const SkeletonTable& table, const std::vector<CsvRecord>& records)
{
    Plan plan;
    if (records.empty())
        return plan;
    const CsvRecord& header = records.front();
    QHash<int, int> seen;
    for (int c = 0; c < int(header.cells.size()); ++c) {
        const QString name = header.cells[c].trimmed();
        const int col = table.fieldIndex(name);
        if (col < 0)
            rejectCell(header.line, QString::number(c + 1),
                       QStringLiteral("unknown column '%1'").arg(name));
        if (seen.contains(col))
            rejectCell(header.line, QString::number(c + 1),
                       QStringLiteral("column '%1' given twice").arg(name));
        seen.insert(col, c);
        plan.columns.push_back(table.fieldType(name) == FieldType::AutoInc ? -1 : col);
    }
    const QStringList names = table.fieldNames();
    for (size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& rec = records[r];
        if (rec.cells.size() != header.cells.size())
            reject(rec.line, QStringLiteral("%1 cells where the header has %2")
                                 .arg(rec.cells.size())
                                 .arg(header.cells.size()));
        std::vector<std::pair<int, QVariant>> values;
        for (int c = 0; c < int(rec.cells.size()); ++c) {
            const int col = plan.columns[size_t(c)];
            if (col < 0)
                continue;
            try {
                const QVariant v = table.textToValue(names[col], rec.cells[c]);
                if (v.isValid())
                    values.emplace_back(col, v);
            } catch (const ETableError& e) {
                rejectCell(rec.line, names[col], QString::fromUtf8(e.what()));
            }
        }
        plan.rows.push_back(std::move(values));
    }
    return plan;
}

} // namespace

CliCommand ImportCommand::command()
{
    return {"import", "append the rows of a CSV file to the skeleton table", &ImportCommand::run};
}

int ImportCommand::run(const QStringList& args)
{
    CliOptions options("import", Help);
    options.addValueOption("db", "FILE");
    if (!options.parse(args, 1))
        return ExitOk;
    const QString db = options.required("db");
    const QString csvPath = options.positional().at(0);
    requireFile(csvPath, "CSV file");

    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(QStringLiteral("cannot read \"%1\": %2")
                             .arg(csvPath, file.errorString())
                             .toStdString());
    const QString text = QString::fromUtf8(file.readAll());

    SkeletonTable table;
    table.setDatabaseFile(db);
    table.open();
    Plan plan;
    try {
        plan = planImport(table, CsvReader::parse(text));
    } catch (const std::exception& e) {
        printError(QStringLiteral("vetra-cli import: %1: %2").arg(csvPath, e.what()));
        return ExitFailed;
    }
    const QStringList names = table.fieldNames();
    table.beginBatch();
    try {
        for (const auto& row : plan.rows) {
            table.insert();
            for (const auto& [col, v] : row)
                table.setValue(names[col], v);
            table.post();
        }
        table.commitBatch();
    } catch (...) {
        table.rollbackBatch();
        throw;
    }
    printError(QStringLiteral("%1 records imported into %2").arg(plan.rows.size()).arg(db));
    return ExitOk;
}

} // namespace vetra

/*
 * Appends the rows of a CSV file to the record table, all of them or none. The work has two
 * phases: planImport matches the header to the table's columns and converts every cell in memory,
 * and only a complete plan is then written, inside one batch. An error in the first phase needs no
 * undoing and is printed with the file's name; an error in the second rolls the batch back and is
 * passed on to the caller.
 */
#include "ImportCommand.h"

#include "Csv.h"
#include "DatabaseLocation.h"
#include "EngineErrors.h"
#include "SexItems.h"
#include "SkeletonTable.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QVariant>

#include <vector>

namespace vetra
{

namespace
{

const char* const Help = R"(Usage: vetra-cli import --db DB CSV

Appends one skeleton record per row of CSV to the table TAData in DB, creating
the database file, or the table on a server, when it does not exist.

The first row names the columns (case ignored; any of the table's columns).
SKELETON_ID is never taken from the file: the table assigns it; nor is export's
CHANGED_AFTER_SIGN_OFF. Empty cells are null. Cells may be quoted ("Grave 3,
north"), with "" for a quote inside. Each record's history starts with an
"imported" row naming the file.

The import is one transaction: an unknown column or a cell that does not fit
its column's type rejects the whole file with a message naming the line and the
column, and nothing is imported.

Options:
  --db DB     the database file, or a server as postgresql://user@host/dbname
  -h, --help  this text
)";

// columns has one entry per header cell, so cell c of any row belongs to columns[c]. rows leaves
// out the header, which makes its size the number of records to import.
struct Plan {
    std::vector<int> columns; // table column per CSV column; -1: skipped (SKELETON_ID)
    std::vector<std::vector<std::pair<int, QVariant>>> rows; // non-null values per row
};

[[noreturn]] void reject(int line, const QString& message)
{
    throw ETableError(QStringLiteral("line %1: %2").arg(line).arg(message).toStdString());
}

// The column is given by its position, counted from 1, for header errors and by its table name for
// errors in a data row.
[[noreturn]] void rejectCell(int line, const QString& column, const QString& message)
{
    throw ETableError(
        QStringLiteral("line %1, column %2: %3").arg(line).arg(column, message).toStdString());
}

// Converts every cell before anything is written, so a bad file changes nothing.
Plan planImport(const SkeletonTable& table, const std::vector<CsvRow>& records)
{
    Plan plan;
    // An empty file is no error: it gives an empty plan and ends as 0 records imported, as does a
    // file with only a header.
    if (records.empty())
        return plan;
    const CsvRow& header = records.front();
    // Keyed by table column and not by the header's text, so two spellings that lead to the same
    // column count as given twice.
    QHash<int, int> seen;
    for (int c = 0; c < int(header.Cells.size()); ++c) {
        const QString name = QString::fromStdString(header.Cells[size_t(c)]).trimmed();
        // What export says from the history is no column of the record.
        if (name.compare(QLatin1String("CHANGED_AFTER_SIGN_OFF"), Qt::CaseInsensitive) == 0) {
            // Skipped before the lookup, which would reject it as unknown. The -1 must still be
            // stored, or all later cells would shift by one column.
            plan.columns.push_back(-1);
            continue;
        }
        const int col = table.fieldIndex(name);
        if (col < 0)
            rejectCell(header.Line, QString::number(c + 1),
                       QStringLiteral("unknown column '%1'").arg(name));
        if (seen.contains(col))
            rejectCell(header.Line, QString::number(c + 1),
                       QStringLiteral("column '%1' given twice").arg(name));
        seen.insert(col, c);
        // The automatic number is skipped too, but only after the duplicate check, so naming it
        // twice is still rejected.
        plan.columns.push_back(table.fieldType(name) == FieldType::AutoInc ? -1 : col);
    }
    const QStringList names = table.fieldNames();
    for (size_t r = 1; r < records.size(); ++r) {
        const CsvRow& rec = records[r];
        // Equal length is what makes indexing plan.columns by cell below valid. Cells of skipped
        // columns count as well.
        if (rec.Cells.size() != header.Cells.size())
            reject(rec.Line, QStringLiteral("%1 cells where the header has %2")
                                 .arg(rec.Cells.size())
                                 .arg(header.Cells.size()));
        std::vector<std::pair<int, QVariant>> values;
        for (int c = 0; c < int(rec.Cells.size()); ++c) {
            const int col = plan.columns[size_t(c)];
            // Skipped cells are never converted, so their content cannot cause a rejection.
            if (col < 0)
                continue;
            try {
                // A SEX that is not blank is replaced by the item RequireSexItem returns; an
                // unknown one raises EUnknownSex, which is reported like any other unfit cell.
                QVariant v =
                    table.textToValue(names[col], QString::fromStdString(rec.Cells[size_t(c)]));
                // Stored in the item's spelling, as the window's list stores it.
                if (names[col] == QLatin1String("SEX") && v.isValid() &&
                    !v.toString().trimmed().isEmpty())
                    v = QString::fromStdString(RequireSexItem(v.toString().toStdString()));
                // Nulls are left out of the plan, so the write loop never sets those columns.
                if (v.isValid())
                    values.emplace_back(col, v);
            } catch (const ETableError& e) {
                rejectCell(rec.Line, names[col], QString::fromUtf8(e.what()));
            } catch (const EUnknownSex& e) {
                rejectCell(rec.Line, names[col], QString::fromUtf8(e.what()));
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
    options.addValueOption("db", "DB");
    if (!options.parse(args, 1))
        return ExitOk;
    const QString db = options.required("db");
    // Only a server is required to exist here. A database file may be missing, since the import
    // creates it.
    if (DatabaseLocation::isServerUrl(db))
        requireDatabase(db);
    const QString csvPath = options.positional().at(0);
    requireFile(csvPath, "CSV file");

    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(QStringLiteral("cannot read \"%1\": %2")
                             .arg(csvPath, file.errorString())
                             .toStdString());
    const QByteArray text = file.readAll();

    SkeletonTable table;
    table.setDatabase(db);
    // Opened before the CSV is parsed, because the plan needs the table's column names and types.
    table.open();
    Plan plan;
    try {
        plan = planImport(table, ParseCsv(std::string_view(text.constData(), size_t(text.size()))));
    } catch (const std::exception& e) {
        printError(QStringLiteral("vetra-cli import: %1: %2").arg(csvPath, e.what()));
        return ExitFailed;
    }
    const QStringList names = table.fieldNames();
    // Must be set before the first insert, so that each record's history begins with the imported
    // event and the file's absolute path.
    table.setInsertEvent(HistoryEvent::Imported,
                         {{QStringLiteral("file"), QFileInfo(csvPath).absoluteFilePath()}});
    // Everything up to commitBatch is one unit. If row 5 of 10 fails, the four already posted are
    // rolled back too, and the exception goes on to the caller.
    table.beginBatch();
    try {
        for (const auto& row : plan.rows) {
            table.insert();
            for (const auto& [col, v] : row)
                table.setValue(names[col], v);
            table.Post();
        }
        table.commitBatch();
    } catch (...) {
        table.rollbackBatch();
        throw;
    }
    // Goes out through printError, like the other messages, and not as data on stdout.
    printError(QStringLiteral("%1 records imported into %2").arg(plan.rows.size()).arg(db));
    return ExitOk;
}

} // namespace vetra

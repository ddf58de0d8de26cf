/*
 * Holds the values of one record, copied out of a table at construction, and answers the reading
 * calls of TableAccess from that copy. A field name goes through columnOf to a position and
 * through valueAt to the value, then through the table's own conversions, so both read alike. The
 * name map is shared by pointer and only read once built; the writing calls throw.
 */
#include "RecordSnapshot.h"

#include "EngineErrors.h"
#include "SkeletonColumns.h"
#include "SkeletonTable.h"

namespace vetra {

namespace
{

[[noreturn]] void refuseWrite()
{
    throw ETableError("A copy of a record cannot be written");
}

} // namespace

std::shared_ptr<const RecordSnapshot::Columns> RecordSnapshot::ColumnsOf(const SkeletonTable& table)
{
    auto columns = std::make_shared<Columns>();
    const QStringList names = table.fieldNames();
    // The position in fieldNames() is also the position in the copied values and in
    // SkeletonColumns::all(), so the three must keep one order.
    for (int i = 0; i < names.size(); ++i)
        columns->emplace(names[i].toUpper().toStdString(), i);
    return columns;
}

RecordSnapshot::RecordSnapshot(const SkeletonTable& table, std::shared_ptr<const Columns> columns)
    : FColumns(std::move(columns)), FValues(table.currentValues())
{
}

int RecordSnapshot::columnOf(const std::string& name) const
{
    // A default-constructed copy has no name map, so any name is refused below.
    if (FColumns) {
        auto it = FColumns->find(name);
        if (it == FColumns->end()) // names ignore case, as the table's do
            it = FColumns->find(QString::fromStdString(name).toUpper().toStdString());
        if (it != FColumns->end())
            return it->second;
    }
    throw ETableError(QStringLiteral("Field '%1' not found in table TAData")
                          .arg(QString::fromStdString(name))
                          .toStdString());
}

// Columns past the copied values read as null, which covers a table that had no current record.
const QVariant& RecordSnapshot::valueAt(int column) const
{
    static const QVariant null;
    const std::size_t col = static_cast<std::size_t>(column);
    return col < FValues.size() ? FValues[col] : null;
}

bool RecordSnapshot::LocateId(int id)
{
    return !FieldIsNull("SKELETON_ID") && FieldAsInteger("SKELETON_ID") == id;
}

int RecordSnapshot::FieldAsInteger(const std::string& name)
{
    const int column = columnOf(name);
    return SkeletonTable::integerOf(valueAt(column), SkeletonColumns::all()[std::size_t(column)].name);
}

std::string RecordSnapshot::FieldAsText(const std::string& name)
{
    return SkeletonTable::formatValue(valueAt(columnOf(name))).toStdString();
}

bool RecordSnapshot::FieldIsNull(const std::string& name)
{
    return !valueAt(columnOf(name)).isValid();
}

void RecordSnapshot::Edit()
{
    refuseWrite();
}

void RecordSnapshot::SetFieldReal(const std::string&, double)
{
    refuseWrite();
}

void RecordSnapshot::SetFieldInteger(const std::string&, int)
{
    refuseWrite();
}

void RecordSnapshot::SetFieldText(const std::string&, const std::string&)
{
    refuseWrite();
}

void RecordSnapshot::Post()
{
    refuseWrite();
}

} // namespace vetra

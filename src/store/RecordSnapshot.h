#pragma once
// A copy of the current record of a SkeletonTable that any thread may read
// while the table moves on and writes other records: a batch sets records up
// on its analysis threads. It reads as the table reads; writes are refused.

#include "TableAccess.h"

#include <QVariant>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vetra {

class SkeletonTable;

class RecordSnapshot : public TableAccess
{
public:
    // Column positions by name (upper case), one for all the snapshots of a table.
    using Columns = std::unordered_map<std::string, int>;
    static std::shared_ptr<const Columns> ColumnsOf(const SkeletonTable& table);

    RecordSnapshot() = default;
    // The current record of table (no record: every column null).
    RecordSnapshot(const SkeletonTable& table, std::shared_ptr<const Columns> columns);

    bool LocateId(int id) override; // true for this record's own id only
    int FieldAsInteger(const std::string& name) override;
    std::string FieldAsText(const std::string& name) override;
    bool FieldIsNull(const std::string& name) override;
    // A copy is never written: these throw ETableError.
    void Edit() override;
    void SetFieldReal(const std::string& name, double value) override;
    void SetFieldInteger(const std::string& name, int value) override;
    void SetFieldText(const std::string& name, const std::string& value) override;
    void Post() override;

private:
    int columnOf(const std::string& name) const; // in fieldNames() order
    const QVariant& valueAt(int column) const;

    std::shared_ptr<const Columns> FColumns;
    std::vector<QVariant> FValues;
};

} // namespace vetra

#pragma once
// The rows of a reference sample seen as a read-only skeleton table, so the
// engine's own set-up reads their scores exactly as it reads a record.
// SKELETON_ID of row i is i + 1.

#include "ReferenceSample.h"
#include "TableAccess.h"

#include <string>
#include <unordered_map>

namespace vetra {

class ReferenceTable : public TableAccess
{
public:
    // The sample must outlive the table.
    explicit ReferenceTable(const ReferenceSample& sample);

    bool LocateId(int id) override;
    int FieldAsInteger(const std::string& name) override;
    std::string FieldAsText(const std::string& name) override;
    bool FieldIsNull(const std::string& name) override;
    void Edit() override;
    void SetFieldReal(const std::string& name, double value) override;
    void SetFieldInteger(const std::string& name, int value) override;
    void SetFieldText(const std::string& name, const std::string& value) override;
    void Post() override;

private:
    const ReferenceSample& sample_;
    std::unordered_map<std::string, int> columns_; // upper-case name -> score index
    size_t current_ = 0;
};

} // namespace vetra

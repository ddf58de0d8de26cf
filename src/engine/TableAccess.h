#pragma once
// What the engine needs of the skeleton table: a current record, located by its
// key, whose columns are read and written by name (case ignored). The store
// implements it on SQLite; tests may implement it in memory.

#include <string>

namespace vetra {

class TableAccess
{
public:
    virtual ~TableAccess() = default;

    // Makes the first record whose SKELETON_ID equals id current. When none
    // matches, the current record stays and the result is false.
    virtual bool LocateId(int id) = 0;

    // Column reads on the current record. A null column reads as 0 or as the
    // empty text. An unknown column throws ETableError naming it.
    virtual int FieldAsInteger(const std::string& name) = 0;
    virtual std::string FieldAsText(const std::string& name) = 0;
    virtual bool FieldIsNull(const std::string& name) = 0;

    // Puts the current record into edit state (no effect while editing or inserting).
    virtual void Edit() = 0;
    // Column writes on the record being edited. A text is converted to the
    // column's type; an empty text clears the column to null; a text that is
    // not a number for a numeric column throws ETableError naming the column.
    virtual void SetFieldReal(const std::string& name, double value) = 0;
    virtual void SetFieldInteger(const std::string& name, int value) = 0;
    virtual void SetFieldText(const std::string& name, const std::string& value) = 0;
    // Writes the record being edited and returns to browse state. On failure
    // the stored record is unchanged and the record stays in edit state.
    virtual void Post() = 0;
};

} // namespace vetra

/*
 * Answers field lookups by name from the rows of a reference sample, one current row at a time.
 * LocateId chooses the row that the Field methods then read; before any call the position is
 * whatever the class starts with. Writing is refused: the setters throw, which leaves Edit and
 * Post nothing to do.
 */
#include "ReferenceTable.h"

#include "EngineErrors.h"

#include <cctype>

namespace vetra {

namespace
{

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

ReferenceTable::ReferenceTable(const ReferenceSample& sample) : sample_(sample)
{
    // Upper-case keys let callers spell a field name in any case.
    for (size_t i = 0; i < sample.ScoreColumns.size(); ++i)
        columns_[upper(sample.ScoreColumns[i])] = static_cast<int>(i);
}

bool ReferenceTable::LocateId(int id)
{
    // IDs run from 1 to the number of rows; a failed call leaves the current row as it was.
    if (id < 1 || static_cast<size_t>(id) > sample_.Rows.size())
        return false;
    current_ = static_cast<size_t>(id - 1);
    return true;
}

int ReferenceTable::FieldAsInteger(const std::string& name)
{
    const auto it = columns_.find(upper(name));
    if (it != columns_.end())
        return sample_.Rows.empty() ? 0 : sample_.Rows[current_].Scores[it->second];
    if (upper(name) == "SKELETON_ID")
        return static_cast<int>(current_) + 1;
    throw ETableError("Field '" + name + "' not found");
}

std::string ReferenceTable::FieldAsText(const std::string& name)
{
    const std::string n = upper(name);
    // Without rows even an unknown name gives empty text instead of an exception.
    if (sample_.Rows.empty())
        return {};
    const ReferenceRow& row = sample_.Rows[current_];
    if (n == "SKELETON_NAME")
        return row.Name;
    if (n == "SEX")
        return row.Sex;
    if (n == "RACE")
        return row.Race;
    if (n == "SKELETON_ID")
        return std::to_string(current_ + 1);
    return std::to_string(FieldAsInteger(name));
}

bool ReferenceTable::FieldIsNull(const std::string& name)
{
    // An unscored score reads as "0" and so is not null; an empty sex, race or name is.
    return FieldAsText(name).empty();
}

void ReferenceTable::Edit() {}

void ReferenceTable::SetFieldReal(const std::string& name, double)
{
    throw ETableError("Field '" + name + "' is read-only in a reference sample");
}

void ReferenceTable::SetFieldInteger(const std::string& name, int)
{
    throw ETableError("Field '" + name + "' is read-only in a reference sample");
}

void ReferenceTable::SetFieldText(const std::string& name, const std::string&)
{
    throw ETableError("Field '" + name + "' is read-only in a reference sample");
}

void ReferenceTable::Post() {}

} // namespace vetra

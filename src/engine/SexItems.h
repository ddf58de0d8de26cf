#pragma once
// The sexes a record may have. One rule for every way in (the window's list,
// import, records already stored, reference samples): blanks around the text
// and case are ignored, and the item is stored in its own spelling. Any other
// text is refused by name: it must never fall to the female column silently.

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vetra
{

// "Unknown" is the window's third choice; it takes the female column, as an empty sex does.
inline constexpr std::array<std::string_view, 3> SexItems = {"Female", "Male", "Unknown"};

// A sex that is none of the items; the message names it ("SEX \"M\" is not
// \"Female\", \"Male\" or \"Unknown\"").
class EUnknownSex : public std::runtime_error
{
public:
    explicit EUnknownSex(const std::string& value);
    std::string Value;
};

// The item text names ("  male " gives "Male"), or empty when it names none.
std::string SexItem(std::string_view text);

// SexItem(text); throws EUnknownSex when text names no item.
std::string RequireSexItem(std::string_view text);

} // namespace vetra

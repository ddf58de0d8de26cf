/*
 * Matches free text to a fixed item by comparing both in lower case, the text trimmed first, and
 * returns the item's own spelling.
 */
#include "SexItems.h"

#include "EngineText.h"

namespace vetra
{

EUnknownSex::EUnknownSex(const std::string& value)
    : std::runtime_error("SEX \"" + value + "\" is not \"Female\", \"Male\" or \"Unknown\""), Value(value)
{
}

std::string SexItem(std::string_view text)
{
    const std::string given = LowerCase(TrimText(std::string(text)));
    for (const std::string_view item : SexItems)
        if (given == LowerCase(std::string(item)))
            return std::string(item);
    return {};
}

std::string RequireSexItem(std::string_view text)
{
    std::string item = SexItem(text);
    // Blank text matches no item either, so it throws as well.
    if (item.empty())
        throw EUnknownSex(std::string(text));
    return item;
}

} // namespace vetra

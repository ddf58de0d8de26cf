#pragma once
// The pieces of JSON that Vetra writes (export, demography's summary): one
// escaping of strings and one spelling of numbers, so that every JSON file
// the tools write is read the same way by other programs.

#include <string>
#include <string_view>

namespace vetra
{

// The text as a JSON string, quotes included: the quote and the backslash
// escaped, tab, line feed and carriage return by their short escapes, the
// other control characters below 0x20 as \u00XX. Other bytes (UTF-8) pass
// through unchanged.
std::string JsonString(std::string_view text);

// The number with up to significantDigits digits ("%.*g"), or null when it is
// not finite (JSON has no NaN or infinity).
std::string JsonNumber(double value, int significantDigits = 8);

} // namespace vetra

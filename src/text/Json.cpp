/*
 * Spells single strings and numbers as JSON text; joining them into objects and arrays is left to
 * the caller.
 */
#include "Json.h"

#include <cmath>
#include <cstdio>

namespace vetra
{

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed,
            // and would be escaped as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x",
                              static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + '"';
}

std::string JsonNumber(double value, int significantDigits)
{
    if (!std::isfinite(value))
        return "null";
    char text[40];
    // With 8 digits 0.5 stays 0.5 and 1234567890 becomes 1.2345679e+09, an exponent form that JSON
    // allows.
    std::snprintf(text, sizeof text, "%.*g", significantDigits, value);
    return text;
}

} // namespace vetra

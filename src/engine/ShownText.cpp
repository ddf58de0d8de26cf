/*
 * Copies text byte by byte, replacing control characters with visible escapes and leaving other
 * bytes as they are.
 */
#include "ShownText.h"

#include <cstdio>

namespace vetra
{

std::string EscapeControls(std::string_view text, bool keepLineBreaks)
{
    std::string out;
    out.reserve(text.size());
    char code[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            std::snprintf(code, sizeof code, "\\u%04x",
                          unsigned(static_cast<unsigned char>(text[i + 1])));
            out += code;
            ++i;
            continue;
        }
        const bool control = c < 0x20 || c == 0x7F;
        // A lone carriage return is escaped even with keepLineBreaks: it could overwrite the line.
        const bool kept =
            keepLineBreaks &&
            (c == '\n' || c == '\t' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n'));
        if (!control || kept) {
            out += char(c);
            continue;
        }
        std::snprintf(code, sizeof code, "\\x%02x", unsigned(c));
        out += code;
    }
    return out;
}

} // namespace vetra

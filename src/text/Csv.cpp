/*
 * Turns CSV text into rows in one pass and quotes single cells for writing. ParseCsv walks the
 * bytes with one index and counts lines alongside, so that an error can say where the text went
 * wrong. It decodes nothing, since comma, quote, CR and LF cannot occur inside a multi-byte UTF-8
 * character. CsvCell does decode, through the helpers at the top, but just the first and last
 * character, because a blank there may be several bytes long.
 */
#include "Csv.h"

namespace vetra
{

namespace
{

bool EndsCell(char c)
{
    return c == ',' || c == '\n' || c == '\r';
}

// Length of the UTF-8 character at the start of text (1 for a broken one).
std::size_t CharLength(std::string_view text)
{
    // The lead byte gives the length: 0xE2 means 3. A character cut off by the end of the text
    // counts as 1 byte. The text must not be empty.
    const auto b = static_cast<unsigned char>(text[0]);
    const std::size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return n <= text.size() ? n : 1;
}

// The code point of a UTF-8 character of length n (0xFFFD for a broken one).
char32_t CodePoint(std::string_view c)
{
    const auto at = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(c[i]));
    };
    switch (c.size()) {
    case 1:
        return at(0) < 0x80 ? at(0) : 0xFFFD;
    case 2:
        return ((at(0) & 0x1F) << 6) | (at(1) & 0x3F);
    case 3:
        return ((at(0) & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F);
    default:
        return ((at(0) & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) |
               (at(3) & 0x3F);
    }
}

// White space as Unicode has it: the ASCII controls tab to CR, NEL, and the
// space and line and paragraph separators.
bool IsBlank(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool StartsBlank(std::string_view text)
{
    return IsBlank(CodePoint(text.substr(0, CharLength(text))));
}

bool EndsBlank(std::string_view text)
{
    // Steps back over continuation bytes, at most three, to the start of the last character. For
    // "a" followed by C2 A0 it stops at C2, which decodes to 0xA0, a blank.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    const std::string_view last = text.substr(start);
    return CharLength(last) == last.size() && IsBlank(CodePoint(last));
}

} // namespace

std::vector<CsvRow> ParseCsv(std::string_view text)
{
    std::vector<CsvRow> rows;
    int line = 1;
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        i = 3;
    while (i < n) {
        CsvRow row;
        row.Line = line;
        std::string cell;
        for (bool endOfRecord = false; !endOfRecord;) {
            const int column = static_cast<int>(row.Cells.size()) + 1;
            if (i < n && text[i] == '"') {
                const int quoteLine = line;
                ++i;
                for (;;) {
                    // By now line has moved on to the end of the text, so the error names the line
                    // of the opening quote.
                    if (i >= n)
                        throw ECsvError(quoteLine, column, "quoted cell is never closed");
                    const char c = text[i++];
                    if (c == '"') {
                        if (i < n && text[i] == '"') {
                            cell += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    // Line breaks in a quoted cell belong to the cell but still count, or later
                    // records would report too low a line. CR LF counts once, by its LF.
                    if (c == '\n')
                        ++line;
                    cell += c;
                }
                if (i < n && !EndsCell(text[i]))
                    throw ECsvError(line, column, "text after a closing quote");
            } else {
                const std::size_t start = i;
                while (i < n && !EndsCell(text[i]))
                    ++i;
                cell.assign(text.substr(start, i - start));
            }
            row.Cells.push_back(std::move(cell));
            cell.clear();
            if (i >= n) {
                endOfRecord = true;
            } else if (text[i] == ',') {
                ++i;
            } else {
                if (text[i] == '\r')
                    ++i;
                if (i < n && text[i] == '\n')
                    ++i;
                ++line;
                endOfRecord = true;
            }
        }
        // A blank line parses as one empty cell and is dropped here; a line holding just a comma
        // gives two empty cells and is kept.
        if (!(row.Cells.size() == 1 && row.Cells[0].empty()))
            rows.push_back(std::move(row));
    }
    return rows;
}

std::string CsvCell(std::string_view cell)
{
    const bool needs = cell.find_first_of(",\"\n\r") != std::string_view::npos ||
                       (!cell.empty() && (StartsBlank(cell) || EndsBlank(cell)));
    if (!needs)
        return std::string(cell);
    std::string q = "\"";
    for (char c : cell) {
        if (c == '"')
            q += '"';
        q += c;
    }
    q += '"';
    return q;
}

} // namespace vetra

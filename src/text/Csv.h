#pragma once
// Comma-separated text, one dialect for every reader and writer of the
// project: cells separated by commas, records by CR LF, LF or a lone CR; a
// cell in double quotes may hold commas, line breaks and doubled quotes; a
// leading byte-order mark is skipped; a blank line is no record. Text is
// UTF-8 and passes through as bytes.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vetra
{

struct CsvRow {
    int Line = 0; // 1-based line of the text where the record starts
    std::vector<std::string> Cells;
};

// A quote that is never closed, or text after a closing quote. The message is
// "line N: problem"; Line and Column (1-based cell of the record) say where.
class ECsvError : public std::runtime_error
{
public:
    ECsvError(int line, int column, const std::string& problem)
        : std::runtime_error("line " + std::to_string(line) + ": " + problem), Line(line),
          Column(column), Problem(problem)
    {
    }
    int Line;
    int Column;
    std::string Problem;
};

// Every record of the text. Throws ECsvError.
std::vector<CsvRow> ParseCsv(std::string_view text);

// The cell as written in a CSV file: quoted when it holds a comma, a quote, a
// line break, or blanks at either end (which other programs would drop).
std::string CsvCell(std::string_view cell);

} // namespace vetra

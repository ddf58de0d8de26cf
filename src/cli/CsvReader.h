#pragma once
// Reads comma-separated text: quoted cells may hold commas, doubled quotes and
// line breaks; CR LF and LF both end a record; a leading byte-order mark is
// skipped. Each record remembers the line it starts on, for error messages.

#include <QString>
#include <QStringList>

#include <vector>

namespace vetra {

struct CsvRecord {
    int line = 0; // 1-based line of the file where the record starts
    QStringList cells;
};

class CsvReader
{
public:
    // Throws std::runtime_error naming the line for a quote that is never closed
    // or text after a closing quote.
    static std::vector<CsvRecord> parse(const QString& text);
    // The cell as written in a CSV file: quoted when it holds a comma, a quote,
    // a line break or leading or trailing blanks.
    static QString quote(const QString& cell);
};

} // namespace vetra

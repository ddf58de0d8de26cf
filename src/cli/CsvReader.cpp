/*
 * Reads CSV text into records that know their starting line, and quotes single cells so that the
 * parser can read them back. The parser makes one pass with a single index, and malformed quoting
 * stops it with an exception that names the line.
 */
#include "CsvReader.h"

#include <stdexcept>

namespace vetra {

std::vector<CsvRecord> CsvReader::parse(const QString& text)
{
    std::vector<CsvRecord> records;
    int line = 1;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // A leading byte order mark would otherwise become part of the first cell.
    if (n > 0 && text[0] == QChar(0xFEFF))
        i = 1;
    while (i < n) {
        CsvRecord record;
        record.line = line;
        QString cell;
        bool endOfRecord = false;
        while (!endOfRecord) {
            // A quote opens a quoted cell only as the cell's first character; later ones, as in
            // 5"x, are kept as text.
            if (i < n && text[i] == '"') {
                // Kept because line moves on with line breaks inside the cell, and the error
                // should point to the opening quote.
                const int quoteLine = line;
                ++i;
                for (;;) {
                    if (i >= n)
                        throw std::runtime_error("line " + std::to_string(quoteLine) +
                                                 ": quoted cell is never closed");
                    const QChar c = text[i++];
                    if (c == '"') {
                        if (i < n && text[i] == '"') {
                            cell += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n')
                        ++line;
                    cell += c;
                }
                if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
                    throw std::runtime_error("line " + std::to_string(line) +
                                             ": text after a closing quote");
            } else {
                while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
                    cell += text[i++];
            }
            record.cells << cell;
            cell.clear();
            // After a final comma the loop runs once more at the end of the text, so "a," gives
            // two cells, the second empty.
            if (i >= n) {
                endOfRecord = true;
            } else if (text[i] == ',') {
                ++i;
            } else {
                // Accepts CR LF, LF or a lone CR, each counted as one line.
                if (text[i] == '\r')
                    ++i;
                if (i < n && text[i] == '\n')
                    ++i;
                ++line;
                endOfRecord = true;
            }
        }
        // A blank line is no record.
        if (!(record.cells.size() == 1 && record.cells[0].isEmpty()))
            records.push_back(std::move(record));
    }
    return records;
}

QString CsvReader::quote(const QString& cell)
{
    const bool needs = cell.contains(',') || cell.contains('"') || cell.contains('\n') ||
                       cell.contains('\r') ||
                       (!cell.isEmpty() && (cell.front().isSpace() || cell.back().isSpace()));
    if (!needs)
        return cell;
    QString q = cell;
    // Inner quotes are doubled before the outer pair is added: a"b becomes "a""b".
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

} // namespace vetra

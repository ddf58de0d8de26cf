// The one CSV dialect: what a reader gets from a text, where it refuses one,
// and what the writer quotes so that the reader gets the cell back.

#include "Csv.h"

#include <gtest/gtest.h>

namespace vetra
{

namespace
{

using Cells = std::vector<std::vector<std::string>>;

Cells CellsOf(const std::vector<CsvRow>& rows)
{
    Cells cells;
    for (const CsvRow& r : rows)
        cells.push_back(r.Cells);
    return cells;
}

std::vector<int> LinesOf(const std::vector<CsvRow>& rows)
{
    std::vector<int> lines;
    for (const CsvRow& r : rows)
        lines.push_back(r.Line);
    return lines;
}

TEST(Csv, ReadsTheDialect)
{
    struct Case {
        const char* name;
        std::string text;
        Cells cells;
        std::vector<int> lines;
    };
    const Case cases[] = {
        {"plain, LF", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"CR LF and no final line end", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"lone CR ends a record", "a\r1\r", {{"a"}, {"1"}}, {1, 2}},
        {"empty cells", ",x,\n", {{"", "x", ""}}, {1}},
        {"blank lines are no records", "\na\n\n\r\nb\n", {{"a"}, {"b"}}, {2, 5}},
        {"byte-order mark", "\xEF\xBB\xBFNAME\nx\n", {{"NAME"}, {"x"}}, {1, 2}},
        {"quoted comma and quote",
         "\"Grave 3, north\",\"say \"\"hi\"\"\"\n",
         {{"Grave 3, north", "say \"hi\""}},
         {1}},
        {"quoted line breaks count as lines",
         "\"a\nb\",1\nnext\n",
         {{"a\nb", "1"}, {"next"}},
         {1, 3}},
        {"quoted empty cell", "\"\",x\n", {{"", "x"}}, {1}},
        {"quote inside an unquoted cell is kept", "a\"b,c\n", {{"a\"b", "c"}}, {1}},
        {"blanks are kept", " a , b \n", {{" a ", " b "}}, {1}},
        {"UTF-8 passes as bytes",
         "N\xC3\xA9,\xE2\x80\x83x\n",
         {{"N\xC3\xA9", "\xE2\x80\x83x"}},
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CsvRow> rows = ParseCsv(c.text);
        EXPECT_EQ(CellsOf(rows), c.cells);
        EXPECT_EQ(LinesOf(rows), c.lines);
    }
}

TEST(Csv, RefusesNamingLineAndColumn)
{
    struct Case {
        const char* name;
        std::string text;
        int line;
        int column;
        const char* message;
    };
    const Case cases[] = {
        {"quote never closed", "a,b\n1,\"2\n3\n", 2, 2, "line 2: quoted cell is never closed"},
        {"text after a closing quote", "a,b\n\"x\ny\"z,1\n", 3, 1,
         "line 3: text after a closing quote"},
        {"text after a closing quote, later cell", "a,\"b\" \n", 1, 2,
         "line 1: text after a closing quote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ParseCsv(c.text);
            // Reached only when ParseCsv returns without throwing; the failure is noted and the
            // remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const ECsvError& e) {
            EXPECT_EQ(e.Line, c.line);
            EXPECT_EQ(e.Column, c.column);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Csv, WritesCellsTheReaderGetsBack)
{
    struct Case {
        const char* name;
        std::string cell;
        std::string written;
    };
    // Blanks at either end call for quotes, Unicode ones included, while inner blanks and accented
    // letters do not. The reader keeps outer blanks without quotes as well, so for those cases it
    // is the comparison with written, not the round trip, that pins the quoting.
    const Case cases[] = {
        {"plain", "Burial 12", "Burial 12"},
        {"empty", "", ""},
        {"comma", "Grave 3, north", "\"Grave 3, north\""},
        {"quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line break", "a\nb", "\"a\nb\""},
        {"carriage return", "a\rb", "\"a\rb\""},
        {"leading blank", " a", "\" a\""},
        {"trailing tab", "a\t", "\"a\t\""},
        {"trailing no-break space", "a\xC2\xA0", "\"a\xC2\xA0\""},
        {"leading ideographic space",
         "\xE3\x80\x80"
         "a",
         "\"\xE3\x80\x80"
         "a\""},
        {"inner blanks only", "a b", "a b"},
        {"accented letters at both ends", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CsvCell(c.cell), c.written);
        if (c.cell.empty())
            continue;
        // The second cell shows that the first one ended where it should: unquoted, "Grave 3,
        // north" would come back as three cells with "end", and "a\nb" as two records.
        const std::vector<CsvRow> back = ParseCsv(CsvCell(c.cell) + ",end\n");
        // ASSERT rather than EXPECT, because back[0] below needs a record to be there.
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].Cells, (std::vector<std::string>{c.cell, "end"}));
    }
}

} // namespace

} // namespace vetra

// The worked examples of an independent implementation: every record analysed
// end to end must give the published 29 result columns, and example 1 the
// published report.

#include "AnalysisReport.h"
#include "Csv.h"
#include "MemoryTable.h"
#include "ResultWriter.h"
#include "TransitionsAnalyse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vetra
{

namespace
{

// Carries rows of a CSV file through the whole engine and compares the outcome with stored
// expectations. A row fills a fresh in-memory table, the table's record becomes a data set, and
// Analyse must run on that set before its results are stored or its report written. Result columns
// are compared exactly, while report lines may differ by one unit in the last digit of a closing
// number. Input and expected rows are paired by position, with the skeleton name as a check.
const std::string ExamplesDir = VETRA_TEST_DATA_DIR "/examples";

// Rows may be shorter than Header, so code that reads a cell by column index checks the row's
// length first.
struct Csv {
    std::vector<std::string> Header;
    std::vector<std::vector<std::string>> Rows;
};

std::string ReadFile(const std::string& path);

Csv ReadCsv(const std::string& path)
{
    // Opened only to report a missing file by its path; the content comes from ReadFile, which
    // gives an empty text in that case.
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    Csv csv;
    for (CsvRow& row : ParseCsv(ReadFile(path))) {
        if (csv.Header.empty())
            csv.Header = std::move(row.Cells);
        else
            csv.Rows.push_back(std::move(row.Cells));
    }
    return csv;
}

// Binary mode keeps the \r\n pairs that SplitLines cuts at.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    // The <= lets a closing line break yield a last empty line: "a\r\nb\r\n" gives "a", "b" and
    // "". A report that lacks its final break therefore differs in line count. A lone \n does not
    // split.
    while (pos <= text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// The table with one record filled from a row of records.csv.
MemoryTable TableFor(const Csv& records, std::size_t row, int id)
{
    MemoryTable table = MemoryTable::SkeletonLayout();
    table.AddRecord(id);
    for (std::size_t c = 0; c < records.Header.size(); ++c) {
        const std::string& name = records.Header[c];
        const std::string value = c < records.Rows[row].size() ? records.Rows[row][c] : "";
        // An empty cell leaves its column unset, which is not the same as a score of 0.
        if (value.empty())
            continue;
        // Columns starting with DATA_ are stored as integers, the others as text; the cast picks
        // the integer form of the table's value.
        if (name.rfind("DATA_", 0) == 0)
            table.Put(name, static_cast<long long>(std::stoi(value)));
        else
            table.Put(name, value);
    }
    return table;
}

// An unknown column fails the test and a short row does not, though both give an empty text. The
// row index itself must be in range.
std::string Cell(const Csv& csv, std::size_t row, const std::string& column)
{
    for (std::size_t c = 0; c < csv.Header.size(); ++c)
        if (csv.Header[c] == column)
            return c < csv.Rows[row].size() ? csv.Rows[row][c] : "";
    ADD_FAILURE() << "no column " << column;
    return "";
}

TAnalyseDataSetPtr AnalyseRow(const Csv& records, std::size_t row, MemoryTable& table)
{
    // Record ids start at 1, so row 0 reads record 1; the table must have been filled under that
    // same id.
    TAnalyseDataSetPtr ds =
        NewAnalyseDataSet(table.Record(static_cast<int>(row) + 1), ExamplesDir + "/Parameters.dat",
                          Cell(records, row, "SEX"), Cell(records, row, "RACE"), "logit",
                          Cell(records, row, "HAZARDFUNC"));
    Analyse(ds.get());
    return ds;
}

TEST(WorkedExamples, EveryRecordGivesThePublishedResultColumns)
{
    const Csv records = ReadCsv(ExamplesDir + "/records.csv");
    const Csv expected = ReadCsv(ExamplesDir + "/expected-results.csv");
    // Fatal, since the loop indexes both files with one row number.
    ASSERT_EQ(records.Rows.size(), expected.Rows.size());
    for (std::size_t row = 0; row < records.Rows.size(); ++row) {
        const std::string name = Cell(records, row, "SKELETON_NAME");
        SCOPED_TRACE(name);
        ASSERT_EQ(Cell(expected, row, "SKELETON_NAME"), name);
        MemoryTable table = TableFor(records, row, static_cast<int>(row) + 1);
        TAnalyseDataSetPtr ds = AnalyseRow(records, row, table);
        table.Store(StoreResults(ds.get()));
        // The table is new for each row, so the count shows that storing all result columns took a
        // single post.
        EXPECT_EQ(table.PostCount, 1);
        for (const std::string& column : MemoryTable::ResultColumns()) {
            const std::string want = Cell(expected, row, column);
            const MemoryTable::Value got = table.Get(column);
            // An empty expected cell demands an unset column; a stored 0 would fail.
            if (want.empty()) {
                EXPECT_TRUE(std::holds_alternative<std::monostate>(got)) << column;
            } else if (column.find("DEGFREE") != std::string::npos) {
                ASSERT_TRUE(std::holds_alternative<long long>(got)) << column;
                EXPECT_EQ(std::get<long long>(got), std::stoll(want)) << column;
            } else {
                ASSERT_TRUE(std::holds_alternative<double>(got)) << column;
                // Exact on purpose: the stored double must equal the one parsed from the expected
                // decimal text.
                EXPECT_EQ(std::get<double>(got), std::stod(want)) << column;
            }
        }
    }
}

// Two report lines agree when equal, or when both end in an E-form value that
// differs by one unit of its last digit (the platform's exp and log).
bool SameReportLine(const std::string& got, const std::string& want)
{
    if (got == want)
        return true;
    if (got.size() != want.size() || got.size() < 23)
        return false;
    // The last 23 characters are a sign, a digit, a point, 14 decimals, E at index 17 and a
    // five-character exponent, as in " 3.67879441171442E-0001". The length check above keeps this
    // subtraction from wrapping round.
    const std::size_t start = got.size() - 23;
    if (got.compare(0, start, want, 0, start) != 0)
        return false;
    const std::string g = got.substr(start);
    const std::string w = want.substr(start);
    // Sign and exponent must match, so 9.99999999999999E+0000 and 1.00000000000000E+0001 do not
    // agree, although they are neighbours.
    if (g[17] != 'E' || w[17] != 'E' || g.substr(17) != w.substr(17) || g[0] != w[0])
        return false;
    // Joins the leading digit and the 14 decimals into one integer, skipping the point:
    // 3.67879441171442 becomes 367879441171442, and a neighbour ending in 443 differs by 1.
    auto mantissa = [](const std::string& e) {
        std::string digits = e.substr(1, 1);
        digits.append(e, 3, 14);
        return std::stoll(digits);
    };
    return std::llabs(mantissa(g) - mantissa(w)) <= 1;
}

TEST(WorkedExamples, ReportOfExampleOneMatchesThePublishedReport)
{
    const Csv records = ReadCsv(ExamplesDir + "/records.csv");
    MemoryTable table = TableFor(records, 0, 1);
    TAnalyseDataSetPtr ds = AnalyseRow(records, 0, table);
    ASSERT_NE(ds, nullptr);
    const std::string path =
        (std::filesystem::temp_directory_path() / "vetra-engine-example-1.txt").string();
    WriteAnalyseTree(ds.get(), path);
    const std::string got = ReadFile(path);
    // Setting the variable to any value, even an empty one, keeps the written report for
    // inspection.
    if (!std::getenv("VETRA_KEEP_REPORT"))
        std::filesystem::remove(path);
    const std::string want = ReadFile(ExamplesDir + "/report-example-1.txt");
    const auto gotLines = SplitLines(got);
    const auto wantLines = SplitLines(want);
    ASSERT_EQ(gotLines.size(), wantLines.size());
    int lastDigitDifferences = 0;
    for (std::size_t i = 0; i < gotLines.size(); ++i) {
        EXPECT_TRUE(SameReportLine(gotLines[i], wantLines[i]))
            << "line " << i + 1 << "\n got: " << gotLines[i].substr(0, 200)
            << "\nwant: " << wantLines[i].substr(0, 200);
        // Counts lines that are not identical, including those accepted by the tolerance, so the
        // recorded property shows drift even when the test passes.
        lastDigitDifferences += gotLines[i] != wantLines[i];
    }
    RecordProperty("LastDigitDifferences", lastDigitDifferences);
}

} // namespace

} // namespace vetra

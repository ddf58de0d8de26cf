/*
 * Reads a known-age sample from CSV, checks it against a parameter model and hands single rows on
 * as records. The header is resolved first, giving each CSV column a role and, for scores, an
 * index into ScoreColumns; the rows are then read by role, so the file's column order does not
 * matter. Scores end up in model order, which RecordOf depends on when it pairs them with their
 * names. The first problem found ends the read with an exception, and no partial sample is
 * returned.
 */
#include "ReferenceSample.h"

#include "ParameterFileReader.h"

#include "Csv.h"
#include "EngineErrors.h"
#include "EngineText.h"
#include "ParameterFileReader.h"
#include "SexItems.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace vetra
{

namespace
{

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 can have as plain char.
std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Columns of the skeleton table that a sample may carry and that fitting ignores
// or reads as text.
bool isTableColumn(const std::string& name)
{
    // SEX, RACE and SKELETON_NAME get their roles before this test is reached, so in practice it
    // lets SKELETON_ID, HAZARDFUNC and the RES_ columns through to be ignored.
    static const char* identity[] = {"SKELETON_ID", "SKELETON_NAME", "SEX", "RACE", "HAZARDFUNC"};
    for (const char* c : identity)
        if (name == c)
            return true;
    return name.rfind("RES_", 0) == 0;
}

// Longer than anyone has lived: a larger age is a typing or unit error, and
// the age classes are counted in int.
constexpr int MaxReferenceAge = 130;

// What a score column of the header stands for. Trait points into the model passed to the read, so
// a slot must not outlive it.
struct ScoreSlot {
    const TraitParameters* Trait = nullptr;
    bool Upper = false;
    int Index = 0; // in ReferenceSample::ScoreColumns
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& column,
                       const std::string& problem)
{
    throw EInOutError(file + ", line " + std::to_string(line) + ", column " + column + ": " +
                      problem);
}

} // namespace

// The search is case-sensitive, and ModelScoreColumns stores upper case.
int ReferenceSample::ColumnIndex(const std::string& name) const
{
    const auto it = std::find(ScoreColumns.begin(), ScoreColumns.end(), name);
    return it == ScoreColumns.end() ? -1 : static_cast<int>(it - ScoreColumns.begin());
}

// Throws std::out_of_range when i is past the last row. The ID follows from the position, as in
// ReferenceTable, so row 0 is record 1. Scores of 0 are set as well.
RecordScores ReferenceSample::RecordOf(std::size_t i, const std::string& hazard) const
{
    const ReferenceRow& row = Rows.at(i);
    RecordScores record;
    record.SkeletonID = static_cast<int>(i) + 1;
    record.Name = row.Name;
    record.Sex = row.Sex.empty() ? "Unknown" : row.Sex;
    record.Race = row.Race.empty() ? "Unknown" : row.Race;
    record.Hazard = hazard;
    for (std::size_t c = 0; c < ScoreColumns.size(); ++c)
        record.SetScore(ScoreColumns[c], row.Scores[c]);
    return record;
}

std::vector<std::string> ModelScoreColumns(const ParameterModel& model)
{
    std::vector<std::string> columns;
    for (const auto& c : model.Complexes)
        for (const auto& t : c.Traits)
            for (const auto& name : t.ScoreColumns())
                columns.push_back(upper(name));
    return columns;
}

ReferenceSample ReadReferenceSample(std::istream& in, const std::string& name,
                                    const ParameterModel& model)
{
    ReferenceSample sample;
    sample.ScoreColumns = ModelScoreColumns(model);
    std::unordered_map<std::string, ScoreSlot> slots;
    {
        // Counts through the model in the same order as ModelScoreColumns, so that Index fits
        // ScoreColumns: a paired trait in first place takes 0 to 3, and a one-sided trait after it
        // 4 and 5.
        int index = 0;
        for (const auto& c : model.Complexes)
            for (const auto& t : c.Traits) {
                const auto cols = t.ScoreColumns();
                for (size_t i = 0; i < cols.size(); ++i)
                    slots[upper(cols[i])] = ScoreSlot{&t, i % 2 == 1, index++};
            }
    }

    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<CsvRow> rows;
    try {
        rows = ParseCsv(text);
    } catch (const ECsvError& e) {
        fail(name, e.Line, "#" + std::to_string(e.Column), e.Problem);
    }
    if (rows.empty())
        fail(name, 1, "AGE", "the file is empty; a header line naming AGE is needed");
    const int headerLine = rows.front().Line;
    const std::vector<std::string>& header = rows.front().Cells;
    // Per CSV column: -1 ignored, -2 AGE, -3 SEX, -4 RACE, -5 SKELETON_NAME, else score index.
    std::vector<int> role(header.size(), -1);
    std::vector<std::string> names(header.size());
    // Points at values inside slots, which is not changed from here on, so the pointers hold for
    // the whole read.
    std::vector<const ScoreSlot*> slotOf(header.size(), nullptr);
    bool hasAge = false;
    for (size_t i = 0; i < header.size(); ++i) {
        const std::string col = upper(TrimText(header[i]));
        names[i] = col;
        if (col == "AGE") {
            role[i] = -2;
            hasAge = true;
        } else if (col == "SEX") {
            role[i] = -3;
        } else if (col == "RACE") {
            role[i] = -4;
        } else if (col == "SKELETON_NAME") {
            role[i] = -5;
        } else if (const auto it = slots.find(col); it != slots.end()) {
            role[i] = it->second.Index;
            slotOf[i] = &it->second;
        } else if (!isTableColumn(col)) {
            fail(name, headerLine, col.empty() ? "#" + std::to_string(i + 1) : col,
                 "unknown column (neither a score column of the parameter file nor a column "
                 "of the skeleton table)");
        }
    }
    if (!hasAge)
        fail(name, headerLine, "AGE", "the header has no AGE column");

    for (std::size_t r = 1; r < rows.size(); ++r) {
        const int lineNo = rows[r].Line;
        const std::vector<std::string>& fields = rows[r].Cells;
        // A line of blanks is no record either.
        if (fields.size() == 1 && TrimText(fields[0]).empty())
            continue;
        // Only longer rows are refused. In a shorter one the missing cells keep their defaults,
        // which for scores is 0, unscored.
        if (fields.size() > header.size())
            fail(name, lineNo, "#" + std::to_string(header.size() + 1),
                 "more fields than the header names");
        ReferenceRow row;
        row.Line = lineNo;
        row.Scores.assign(sample.ScoreColumns.size(), 0);
        bool ageSeen = false;
        for (size_t i = 0; i < fields.size(); ++i) {
            const std::string value = TrimText(fields[i]);
            switch (role[i]) {
            case -1:
                break;
            case -2: {
                char* end = nullptr;
                errno = 0;
                // Text that IsDecimalNumber turns down becomes NAN, so the one isfinite test
                // refuses it together with a number too large for a double.
                const double age = IsDecimalNumber(value) ? std::strtod(value.c_str(), &end) : NAN;
                if (!std::isfinite(age))
                    fail(name, lineNo, "AGE", "age '" + value + "' is not a number of years");
                if (age < 0)
                    fail(name, lineNo, "AGE", "age " + value + " is negative");
                if (age > MaxReferenceAge)
                    fail(name, lineNo, "AGE",
                         "age " + value + " is above " + std::to_string(MaxReferenceAge) +
                             " years");
                row.Age = age;
                ageSeen = true;
                break;
            }
            case -3:
                // SexItem gives an empty string for a value it does not know, while an empty cell
                // is allowed; the test below tells the two apart.
                row.Sex = value.empty() ? value : SexItem(value);
                if (!value.empty() && row.Sex.empty())
                    fail(name, lineNo, "SEX", EUnknownSex(value).what());
                break;
            case -4:
                row.Race = value;
                break;
            case -5:
                // The name is taken as it stands in the cell, with its outer blanks, unlike the
                // other values.
                row.Name = fields[i];
                break;
            default: {
                if (value.empty())
                    break;
                char* end = nullptr;
                // strtol sets errno on overflow but does not clear it on success, so an older
                // error would otherwise be blamed on this score. The end pointer catches the rest:
                // 2.5 stops at the point and is refused.
                errno = 0;
                const long v = std::strtol(value.c_str(), &end, 10);
                if (*end != '\0' || errno != 0)
                    fail(name, lineNo, names[i], "score '" + value + "' is not an integer");
                const TraitParameters& t = *slotOf[i]->Trait;
                // 0 and -1 are accepted for every trait. The range test comes before the lookup
                // and keeps the index within 0..8; a score from 1 to 9 whose phase is 0 is
                // refused.
                const bool known = v == 0 || v == -1 || (v >= 1 && v <= 9 && t.StageMap[v - 1] > 0);
                if (!known)
                    fail(name, lineNo, names[i],
                         "score " + value + " is outside the scores 1.." +
                             std::to_string(t.MaxScore()) + " of " + t.Prefix);
                row.Scores[role[i]] = static_cast<int>(v);
            }
            }
        }
        // Catches a row that ends before the AGE column, whose cell the loop above never reached.
        if (!ageSeen)
            fail(name, lineNo, "AGE", "no age given");
        // A range must not run backwards (upper 0 or -1 means no upper).
        for (size_t i = 0; i < header.size(); ++i) {
            if (!slotOf[i] || !slotOf[i]->Upper)
                continue;
            // Checked after all cells are read, since the file may name the upper column before
            // the low one. The low score sits one index before its upper. Low 4 with upper 3 is
            // refused, 4 with 4 passes, and a low column missing from the header leaves 0 and no
            // check.
            const int hi = row.Scores[role[i]];
            const int lo = row.Scores[role[i] - 1];
            if (hi > 0 && lo > 0 && hi < lo)
                fail(name, lineNo, names[i],
                     "upper score " + std::to_string(hi) + " is below the low score " +
                         std::to_string(lo));
        }
        // Gives later messages something to call the individual by.
        if (row.Name.empty())
            row.Name = "line " + std::to_string(lineNo);
        sample.Rows.push_back(std::move(row));
    }
    return sample;
}

ReferenceSample ReadReferenceSample(const std::string& path, const ParameterModel& model)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EInOutError(path + ": cannot be opened for reading", errno);
    return ReadReferenceSample(in, path, model);
}

} // namespace vetra

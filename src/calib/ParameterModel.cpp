#include "ParameterModel.h"

#include "EngineErrors.h"
#include "EngineText.h"
#include "SaveFile.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vetra {

namespace
{

// Splits "value text # comment" into the text before "#" and the comment.
void splitComment(const std::string& s, std::string& text, std::string& comment)
{
    const auto hash = s.find('#');
    text = TrimText(s.substr(0, hash));
    comment = hash == std::string::npos ? std::string() : TrimText(s.substr(hash + 1));
}

class LineReader
{
public:
    LineReader(std::istream& in, std::string name) : name_(std::move(name))
    {
        std::string line;
        while (std::getline(in, line))
            lines_.push_back(line);
    }

    [[noreturn]] void fail(int line, const std::string& item, const std::string& problem) const
    {
        throw EInOutError(name_ + ", line " + std::to_string(line) + ": " + item + ": " + problem);
    }

    // Moves to the next line holding something; false at the end of the file.
    bool nextFilled()
    {
        while (pos_ < lines_.size() && TrimText(lines_[pos_]).empty())
            ++pos_;
        return pos_ < lines_.size();
    }

    // Takes the next line as is (parameter groups are counted line by line).
    bool nextRaw() { return pos_ < lines_.size(); }

    int lineNumber() const { return static_cast<int>(pos_) + 1; }

    // Takes the current line and splits it into tokens, keeping the rest text
    // after the first token for name lines.
    std::string take()
    {
        current_ = lines_[pos_++];
        tokenPos_ = 0;
        return current_;
    }

    std::string token()
    {
        while (tokenPos_ < current_.size() && static_cast<unsigned char>(current_[tokenPos_]) <= 32)
            ++tokenPos_;
        const size_t start = tokenPos_;
        while (tokenPos_ < current_.size() && static_cast<unsigned char>(current_[tokenPos_]) > 32)
            ++tokenPos_;
        return current_.substr(start, tokenPos_ - start);
    }

    std::string rest() const { return current_.substr(std::min(tokenPos_, current_.size())); }

    bool readInt(int& value)
    {
        const std::string t = token();
        if (t.empty())
            return false;
        errno = 0;
        char* end = nullptr;
        const long v = std::strtol(t.c_str(), &end, 10);
        if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
            return false;
        value = static_cast<int>(v);
        return true;
    }

    bool readReal(double& value)
    {
        const std::string t = token();
        if (t.empty())
            return false;
        char* end = nullptr;
        const double v = std::strtod(t.c_str(), &end);
        if (*end != '\0' || !std::isfinite(v))
            return false;
        value = v;
        return true;
    }

private:
    std::string name_;
    std::vector<std::string> lines_;
    size_t pos_ = 0;
    std::string current_;
    size_t tokenPos_ = 0;
};

int readIntItem(LineReader& r, const std::string& item)
{
    if (!r.nextFilled())
        r.fail(r.lineNumber(), item, "missing (end of file)");
    const int line = r.lineNumber();
    r.take();
    int v = 0;
    if (!r.readInt(v))
        r.fail(line, item, "not an integer");
    return v;
}

double readRealItem(LineReader& r, const std::string& item, std::string* comment = nullptr)
{
    if (!r.nextFilled())
        r.fail(r.lineNumber(), item, "missing (end of file)");
    const int line = r.lineNumber();
    r.take();
    double v = 0;
    if (!r.readReal(v))
        r.fail(line, item, "not a number");
    if (comment) {
        std::string text;
        splitComment(r.rest(), text, *comment);
    }
    return v;
}

// The analysis knows a trait by the first 31 characters of its prefix and the
// table its score columns by name in any case: two traits alike in that sense
// would have their observations filed under each other.
void checkTraitName(const LineReader& r, int line, const std::string& prefix,
                    std::vector<std::pair<std::string, int>>& seen)
{
    std::string key = prefix.substr(0, 31);
    for (char& ch : key)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const auto& [earlier, earlierLine] : seen)
        if (earlier == key)
            r.fail(line, "trait " + prefix,
                   "the name is that of the trait on line " + std::to_string(earlierLine) +
                       " (in its first 31 characters, in any case); every trait needs a name "
                       "of its own");
    seen.emplace_back(std::move(key), line);
}

TraitParameters readTrait(LineReader& r, int sides, int columns,
                          std::vector<std::pair<std::string, int>>& traitNames)
{
    TraitParameters t;
    t.Sides = sides;
    const int traitLine = r.lineNumber() - 1;
    splitComment(r.rest(), t.Prefix, t.Comment);
    if (t.Prefix.empty())
        r.fail(traitLine, "trait line", "no field-name prefix after the number of sides");
    checkTraitName(r, traitLine, t.Prefix, traitNames);

    const std::string stageItem = "stage line of " + t.Prefix;
    t.NumStages = readIntItem(r, stageItem);
    const int stageLine = r.lineNumber() - 1;
    if (t.NumStages < 1 || t.NumStages > 10)
        r.fail(stageLine, stageItem,
               "number of transitions " + std::to_string(t.NumStages) + " is not within 1..10");
    for (int s = 0; s < 9; ++s) {
        int m = 0;
        if (!r.readInt(m))
            r.fail(stageLine, stageItem,
                   "phase of score " + std::to_string(s + 1) + " is missing or not an integer");
        if (m < 0 || m > t.NumStages + 1)
            r.fail(stageLine, stageItem,
                   "phase " + std::to_string(m) + " of score " + std::to_string(s + 1) +
                       " is not within 0.." + std::to_string(t.NumStages + 1));
        t.StageMap[s] = m;
    }

    t.Params.assign(t.NumStages, std::vector<TransitionParameters>(columns));
    for (int k = 0; k < t.NumStages; ++k) {
        for (int j = 0; j < columns; ++j) {
            const std::string item = t.Prefix + " transition " + std::to_string(k + 1) +
                                     " column " + std::to_string(j + 1);
            if (!r.nextRaw())
                r.fail(r.lineNumber(), item, "missing (end of file)");
            const int line = r.lineNumber();
            r.take();
            int index = 0;
            TransitionParameters& p = t.Params[k][j];
            if (!r.readInt(index))
                r.fail(line, item, "expected a parameter line (an integer, then a b c d e)");
            double* values[5] = {&p.a, &p.b, &p.c, &p.d, &p.e};
            const char* names[5] = {"a", "b", "c", "d", "e"};
            for (int v = 0; v < 5; ++v)
                if (!r.readReal(*values[v]))
                    r.fail(line, item,
                           std::string("parameter ") + names[v] + " is missing or not a number");
        }
    }
    return t;
}

std::string formatReal(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    const std::string s = buf;
    if (s.find_first_not_of("-0.") == std::string::npos)
        return "0";
    return s;
}

std::string pad(const std::string& s, size_t width)
{
    return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}

} // namespace

int TraitParameters::MaxScore() const
{
    for (int s = 9; s >= 1; --s)
        if (StageMap[s - 1] > 0)
            return s;
    return 0;
}

int TraitParameters::LowestScoreOfPhase(int phase) const
{
    for (int s = 1; s <= 9; ++s)
        if (StageMap[s - 1] == phase)
            return s;
    return 0;
}

std::vector<std::string> TraitParameters::ScoreColumns() const
{
    if (Sides == 1)
        return {Prefix + "_LOW", Prefix + "_UPPER"};
    return {Prefix + "_R_LOW", Prefix + "_R_UPPER", Prefix + "_L_LOW", Prefix + "_L_UPPER"};
}

const TraitParameters* ParameterModel::FindTrait(const std::string& prefix) const
{
    for (const auto& c : Complexes)
        for (const auto& t : c.Traits)
            if (t.Prefix == prefix)
                return &t;
    return nullptr;
}

ParameterModel ReadParameterModel(std::istream& in, const std::string& name)
{
    LineReader r(in, name);
    ParameterModel m;
    m.Version = readRealItem(r, "version", &m.VersionNote);
    if (m.Version != 0.11)
        r.fail(r.lineNumber() - 1, "version",
               "version " + formatReal(m.Version, 2) +
                   " is not the version 0.11 this program reads");
    m.ParameterColumns = readIntItem(r, "number of columns");
    if (m.ParameterColumns < 4 || m.ParameterColumns > 64)
        r.fail(r.lineNumber() - 1, "number of columns",
               std::to_string(m.ParameterColumns) + " is not within 4..64");
    m.Resvar = readRealItem(r, "combined Resvar", &m.ResvarNote);
    std::vector<std::pair<std::string, int>> traitNames;

    for (;;) {
        if (!r.nextFilled())
            break; // the end of the file reads as the terminator
        const int complexLine = r.lineNumber();
        const int marker = readIntItem(r, "complex line");
        if (marker <= 0)
            break;
        ComplexParameters c;
        splitComment(r.rest(), c.Name, c.Comment);
        if (c.Name.empty())
            r.fail(complexLine, "complex line", "no complex name after the number");
        std::string note;
        c.Resvar = readRealItem(r, "Resvar of " + c.Name, &note);
        m.ComplexResvarNotes.push_back(note);
        for (;;) {
            if (!r.nextFilled())
                break;
            const int sides = readIntItem(r, "trait line in " + c.Name);
            if (sides <= 0)
                break;
            c.Traits.push_back(readTrait(r, sides, m.ParameterColumns, traitNames));
        }
        m.Complexes.push_back(std::move(c));
    }
    // Comment lines after the terminator are the file's notes.
    while (r.nextFilled()) {
        const std::string line = TrimText(r.take());
        if (line[0] == '#')
            m.Notes.push_back(TrimText(line.substr(1)));
    }
    return m;
}

ParameterModel ReadParameterModel(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw EInOutError(path + ": cannot be opened for reading", errno);
    return ReadParameterModel(in, path);
}

void WriteParameterModel(const ParameterModel& model, std::ostream& out)
{
    out << pad("0.11", 16) << "# " << model.VersionNote << "\n";
    out << pad(std::to_string(model.ParameterColumns), 16)
        << "# sex/race columns: 1 female, 2 male, 3 female black, 4 male black\n";
    out << pad(formatReal(model.Resvar, 4), 16) << "# " << model.ResvarNote << "\n";
    for (size_t ci = 0; ci < model.Complexes.size(); ++ci) {
        const ComplexParameters& c = model.Complexes[ci];
        out << "\n" << pad("1 " + c.Name, 16);
        out << "# " << (c.Comment.empty() ? "complex" : c.Comment) << "\n";
        const std::string note =
            ci < model.ComplexResvarNotes.size() && !model.ComplexResvarNotes[ci].empty()
                ? model.ComplexResvarNotes[ci]
                : "Resvar of " + c.Name;
        out << pad(formatReal(c.Resvar, 4), 16) << "# " << note << "\n";
        for (const TraitParameters& t : c.Traits) {
            out << "\n" << std::to_string(t.Sides) << " " << pad(t.Prefix, 20);
            out << "# "
                << (t.Comment.empty() ? (t.Sides == 1 ? "one side" : "left and right") : t.Comment)
                << "\n";
            std::string stage = std::to_string(t.NumStages) + " ";
            for (int s = 0; s < 9; ++s)
                stage += " " + std::to_string(t.StageMap[s]);
            out << pad(stage, 24) << "# NumStages, phase of score 1..9\n";
            for (int k = 0; k < t.NumStages; ++k) {
                for (size_t j = 0; j < t.Params[k].size(); ++j) {
                    const TransitionParameters& p = t.Params[k][j];
                    std::string line = pad(std::to_string(k + 1), 3) + pad(formatReal(p.a, 6), 12) +
                                       pad(formatReal(p.b, 7), 11) + formatReal(p.c, 6) + " " +
                                       formatReal(p.d, 6) + " " + formatReal(p.e, 6);
                    if (j == 0)
                        line += "   # transition " + std::to_string(k + 1) + " (" +
                                std::to_string(k + 1) + "->" + std::to_string(k + 2) +
                                "), columns 1.." + std::to_string(t.Params[k].size());
                    out << line << "\n";
                }
            }
        }
        out << "0                # end of " << c.Name << "\n";
    }
    out << "\n0                # end of complexes\n";
    for (const std::string& n : model.Notes)
        out << "# " << n << "\n";
}

void WriteParameterModel(const ParameterModel& model, const std::string& path)
{
    std::ostringstream text;
    WriteParameterModel(model, text);
    SaveFile(path, text.str());
}

} // namespace vetra

/*
 * Turns the bytes of a parameter file into a checked ParameterSet. ReadFrom goes over the same
 * bytes twice: ReadProvenance cuts the raw text into lines for the hash, version line and
 * comments, then ParameterSetReader moves one ParameterFileReader forward through header,
 * complexes, traits, stage lines and parameter lines. Its methods share that reading position, so
 * they must run in the order of the file. A failed check throws, so a caller gets a complete set
 * or none. The functions at the end cut names and comments, look up traits and choose a column.
 */
#include "ParameterSet.h"

#include "AnalyseDataSet.h"
#include "EngineErrors.h"
#include "EngineText.h"
#include "ParameterFileReader.h"
#include "Sha256.h"

#include <cmath>
#include <utility>

namespace vetra
{

namespace
{

// Scores 1 to 9 go to the same indexes of the ten-slot PhaseOf, whose index 0 stays unused; a
// larger count here would write past that array.
constexpr int StageLineEntries = 9;
// A Resvar divides the exponent of a likelihood: beyond this the complex (or
// the combined estimate) would carry no weight at all, and 1 / Resvar
// underflows near the end of the doubles.
constexpr double MaxResvar = 1e6;

// Blanks as a line of text is trimmed for the report: space, tab, line ends,
// vertical tab and form feed.
bool IsBlank(char ch)
{
    // The range covers codes 9 to 13. Bytes of UTF-8 characters fall outside it whether char is
    // signed or not.
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

std::string TrimBlanks(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    // For a text of blanks only, begin has already reached end, so this loop does nothing and the
    // result is empty.
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Trimmed, with every run of blanks inside made one space.
std::string SimplifyBlanks(const std::string& text)
{
    // Trimming first means that a blank run is always followed by another character, so no space
    // is left at the end: "0.11 \t # x" becomes "0.11 # x".
    std::string out;
    for (const char ch : TrimBlanks(text)) {
        if (!IsBlank(ch))
            out += ch;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

// Works on the whole text and not through the reader, so the reading position stays at the start
// for the parse that follows.
void ReadProvenance(const std::string& bytes, ParameterSet& set)
{
    set.Sha256 = Sha256Hex(bytes);
    std::size_t start = 0;
    bool first = true;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        // The trim also removes the carriage return that a CR LF line end leaves before the line
        // feed.
        const std::string line = TrimBlanks(bytes.substr(start, end - start));
        start = end + 1;
        // The first line counts even when it is blank, which leaves VersionLine empty, although
        // the number reader would skip on to a later line.
        if (first) {
            set.VersionLine = SimplifyBlanks(line);
            first = false;
        }
        const std::size_t hash = line.find('#');
        if (hash == std::string::npos)
            continue;
        const std::string comment = TrimBlanks(line.substr(hash + 1));
        // A bare "#" gives an empty comment and leaves the field empty, so the next comment with
        // text fills it.
        if (set.FirstComment.empty())
            set.FirstComment = comment;
        if (LowerCase(comment).find("demonstration") != std::string::npos)
            set.Demonstration = true;
    }
}

// Parses one file into one set. Columns and Names hold state from earlier lines, so an instance
// serves a single Read; Names runs on across complexes, which makes trait names unique in the
// whole file and not just within a complex.
class ParameterSetReader
{
public:
    explicit ParameterSetReader(ParameterFileReader& file) : File(file) {}

    void Read(ParameterSet& set)
    {
        // Narrowed to double before the comparison: where long double is wider, its 0.11 differs
        // from the double 0.11 in ParameterVersion and a correct file would be refused.
        const double version = static_cast<double>(File.ReadReal());
        set.VersionComment = CommentOf(File.ReadNameLine());
        if (version != ParameterVersion)
            throw EWrongParameterVersion();
        // Blanks are skipped before the line number is taken, so that a message names the line
        // holding the number and not a blank line before it.
        File.SkipBlanks();
        const int columnsLine = File.LineNumber();
        set.Columns = File.ReadInteger();
        File.SkipLine();
        // ParameterColumnFor gives columns 1 to 4, so fewer would leave a sex and race without
        // parameters. More are accepted and read.
        if (set.Columns < 4)
            Fail(columnsLine,
                 std::to_string(set.Columns) + " parameter columns; at least 4 are needed");
        Columns = set.Columns;
        set.Resvar = ReadResvar("the combined estimate");
        set.ResvarComment = CommentOf(File.ReadNameLine());
        for (;;) {
            File.SkipBlanks();
            const int complexLine = File.LineNumber();
            // Zero or a negative number ends the complexes. The end of the file also reads as 0,
            // so a file without the closing line ends the same way. A positive number only
            // announces a complex and is not kept.
            if (File.ReadInteger() <= 0) {
                File.SkipLine();
                ReadNotes(set);
                return;
            }
            // The reference holds until the next emplace_back on Complexes, so the complex must be
            // filled completely, traits included, within this pass.
            ParameterComplex& complex = set.Complexes.emplace_back();
            complex.Line = complexLine;
            const std::string line = File.ReadNameLine();
            complex.Name = StripComment(line);
            complex.Comment = CommentOf(line);
            if (complex.Name.empty())
                Fail(complexLine, "complex line: no complex name after the number");
            complex.Resvar = ReadResvar(complex.Name);
            complex.ResvarComment = CommentOf(File.ReadNameLine());
            ReadTraits(complex);
        }
    }

private:
    // Lines after the complexes' end that begin with "#".
    void ReadNotes(ParameterSet& set)
    {
        // Lines here that do not begin with "#" are passed over without an error; a bare "#" is
        // kept as an empty note.
        while (!File.AtEnd()) {
            const std::string line = TrimText(File.ReadNameLine());
            if (!line.empty() && line[0] == '#')
                set.Notes.push_back(TrimText(line.substr(1)));
        }
    }

    [[noreturn]] void Fail(int line, const std::string& problem) const
    {
        throw EInOutError(File.FileName() + ", line " + std::to_string(line) + ": " + problem);
    }

    // A Resvar divides the exponent of a likelihood: it must be a positive
    // finite number.
    double ReadResvar(const std::string& of)
    {
        // With the blanks skipped first, start is the first byte of the number, and the message
        // can quote the token as it was written.
        File.SkipBlanks();
        const int line = File.LineNumber();
        const int column = File.ColumnNumber();
        const std::size_t start = File.Position();
        const double resvar = static_cast<double>(File.ReadReal());
        // The negated form also refuses NaN, for which both comparisons are false. A missing value
        // at the end of the file reads as 0.0 and is refused too.
        if (!(resvar > 0.0 && resvar <= MaxResvar)) {
            const std::string token = File.Text().substr(start, File.Position() - start);
            throw EInOutError(File.FileName() + ", line " + std::to_string(line) + ", column " +
                              std::to_string(column) + ": Resvar \"" + token + "\" of " + of +
                              " is not a positive finite number of at most 1000000");
        }
        // The position is still on the Resvar's line, where the caller goes on to read the
        // comment.
        return resvar;
    }

    void ReadTraits(ParameterComplex& complex)
    {
        for (;;) {
            File.SkipBlanks();
            const int traitLine = File.LineNumber();
            const int sides = File.ReadInteger();
            // This closes the traits of one complex only; Read then expects the next complex
            // number, so a file written out in full ends with two such lines, one for the traits
            // and one for the complexes.
            if (sides < 1) {
                File.SkipLine();
                return;
            }
            // One column pair, or left and right: any other count is a typing error.
            if (sides > 2)
                Fail(traitLine, "trait line: " + std::to_string(sides) +
                                    " sides; a trait has 1 (one side) or 2 (left and right)");
            ParameterTrait& trait = complex.Traits.emplace_back();
            trait.Sides = sides;
            trait.Line = traitLine;
            const std::string line = File.ReadNameLine();
            trait.Prefix = StripComment(line);
            trait.Comment = CommentOf(line);
            if (trait.Prefix.empty())
                Fail(traitLine, "trait line: no field-name prefix after the number of sides");
            // Must be set before RequireOwnName, which compares the cut name. Prefix keeps its
            // full length.
            trait.Name = AnalysisName(trait.Prefix);
            RequireOwnName(trait);
            ReadStageLine(trait);
            ReadParameterLines(trait);
        }
    }

    // The analysis knows a trait by its name and the table its score columns
    // by name in any case: two traits alike in that sense would be counted
    // twice or filed under each other.
    void RequireOwnName(const ParameterTrait& trait)
    {
        // "Stem_Low" and "STEM_LOW" give the same key, as do two longer prefixes that differ only
        // after the cut.
        const std::string key = UpperCase(trait.Name);
        for (const auto& [earlier, earlierLine] : Names)
            if (earlier == key)
                Fail(trait.Line, "trait " + trait.Prefix +
                                     ": the name is that of the trait on line " +
                                     std::to_string(earlierLine) +
                                     " (in its first 31 characters, in any case); every trait "
                                     "needs a name of its own");
        Names.emplace_back(key, trait.Line);
    }

    // Changes a to z only and does not depend on the locale; the bytes of other UTF-8 characters
    // stay as they are.
    static std::string UpperCase(const std::string& text)
    {
        std::string out = text;
        for (char& ch : out)
            if (ch >= 'a' && ch <= 'z')
                ch = static_cast<char>(ch - 'a' + 'A');
        return out;
    }

    // The end of the file inside a trait's stage and parameter lines is an
    // error, not a quiet zero.
    void RequireLine(const std::string& trait)
    {
        if (File.AtEnd())
            Fail(File.LineNumber(),
                 "the file ends inside the stage or parameter lines of trait " + trait);
    }

    void ReadStageLine(ParameterTrait& t)
    {
        File.SkipBlanks();
        RequireLine(t.Prefix);
        const int line = File.LineNumber();
        t.Stages = File.ReadInteger();
        if (t.Stages > MaxTransitions)
            Fail(line, "trait " + t.Prefix + " has " + std::to_string(t.Stages) +
                           " transitions; at most 10 are allowed");
        if (t.Stages < 1)
            Fail(line, "trait " + t.Prefix + " has " + std::to_string(t.Stages) +
                           " transitions; at least 1 is needed");
        // A trait has phases 1 .. stages + 1; anything else is no phase the
        // analysis can index (0 marks a score not used).
        const int lastPhase = t.Stages + 1;
        // With 3 transitions the phases may be 0 to 4, and a 5 is refused.
        for (int score = 1; score <= StageLineEntries; ++score) {
            // Asked before each number because ReadInteger skips line ends: on a short line it
            // would take the missing phase from the parameter line below.
            if (File.AtLineEnd())
                Fail(line, "trait " + t.Prefix + ": the phase of score " + std::to_string(score) +
                               " is missing");
            const int phase = File.ReadInteger();
            if (phase < 0 || phase > lastPhase)
                Fail(line, "trait " + t.Prefix + ": phase " + std::to_string(phase) + " of score " +
                               std::to_string(score) + " is not within 0.." +
                               std::to_string(lastPhase));
            t.PhaseOf[static_cast<std::size_t>(score)] = phase;
        }
        File.SkipLine();
    }

    // One line per transition and column, each "k a b c d e" on its own line.
    void ReadParameterLines(ParameterTrait& t)
    {
        // Inside this method the array hides the member Names, the list of trait names.
        static const char* const Names[5] = {"a", "b", "c", "d", "e"};
        // Grown line by line: a damaged column count meets the end of the file
        // before it can ask for memory.
        t.Params.resize(static_cast<std::size_t>(t.Stages));
        // The file gives all columns of one transition before the next. With 4 columns, the fifth
        // line is transition 2, column 1, stored in Params[1][0].
        for (int k = 0; k < t.Stages; ++k)
            for (int j = 0; j < Columns; ++j) {
                // Blanks are not skipped here, so an empty line between parameter lines is an
                // error.
                RequireLine(t.Prefix);
                const int line = File.LineNumber();
                const std::string item = t.Prefix + " transition " + std::to_string(k + 1) +
                                         " column " + std::to_string(j + 1);
                if (File.AtLineEnd())
                    Fail(line, item + ": expected a parameter line (an integer, then a b c d e)");
                // Read to move past it; the place of the line, not this number, decides the
                // transition and column.
                File.ReadInteger();
                TransitionParameters& p = t.Params[static_cast<std::size_t>(k)].emplace_back();
                double* values[5] = {&p.a, &p.b, &p.c, &p.d, &p.e};
                for (int v = 0; v < 5; ++v) {
                    if (File.AtLineEnd())
                        Fail(line,
                             item + ": parameter " + Names[v] + " is missing or not a number");
                    *values[v] = static_cast<double>(File.ReadReal());
                    // Tested after the narrowing to double, so that a value which became infinite
                    // there is refused.
                    if (!std::isfinite(*values[v]))
                        Fail(line,
                             item + ": parameter " + Names[v] + " is missing or not a number");
                }
                File.SkipLine();
            }
    }

    ParameterFileReader& File;
    int Columns = 4;
    std::vector<std::pair<std::string, int>> Names; // upper case, with the trait's line
};

// The set is built locally and returned only after Read succeeds; an exception discards it with
// all it holds.
ParameterSet ReadFrom(ParameterFileReader& file)
{
    ParameterSet set;
    set.Path = file.FileName();
    ReadProvenance(file.Text(), set);
    ParameterSetReader(file).Read(set);
    return set;
}

} // namespace

std::string AnalysisName(const std::string& name)
{
    return CutText(name, MaxTraitNameLength);
}

std::string RecordName(const std::string& name)
{
    return CutText(name, MaxRecordNameLength);
}

std::string StripComment(const std::string& Text)
{
    // Without a "#", find gives npos and substr then takes the whole text.
    return TrimText(Text.substr(0, Text.find('#')));
}

std::string CommentOf(const std::string& Text)
{
    // Only the first "#" divides: "x # a # b" gives "a # b".
    const std::size_t hash = Text.find('#');
    return hash == std::string::npos ? std::string() : TrimText(Text.substr(hash + 1));
}

// Compares the full prefix with its case, unlike the check for duplicate names. The pointer leads
// into this set and is valid only while the set lives and its vectors are unchanged.
const ParameterTrait* ParameterSet::FindTrait(const std::string& prefix) const
{
    for (const ParameterComplex& c : Complexes)
        for (const ParameterTrait& t : c.Traits)
            if (t.Prefix == prefix)
                return &t;
    return nullptr;
}

ParameterSet ReadParameterSet(const std::string& path)
{
    ParameterFileReader file(path);
    return ReadFrom(file);
}

ParameterSet ParseParameterSet(const std::string& path, const std::string& bytes)
{
    // The reader refers to bytes without copying them, so they need to last only until this call
    // returns.
    ParameterFileReader file(path, bytes);
    return ReadFrom(file);
}

// "Male" and "Black" give 2 + 2 = 4. A sex other than "male" counts as column 1, and a race other
// than "black" adds nothing. The result counts from 1, while the inner index of Params counts from
// 0.
int ParameterColumnFor(const std::string& Sex, const std::string& Race)
{
    int column = LowerCase(Sex) == "male" ? 2 : 1;
    if (LowerCase(Race) == "black")
        column += 2;
    return column;
}

} // namespace vetra

/*
 * Converts a parsed parameter set into the model that calibration changes, and writes that model
 * out as text again. Reading goes from the file's bytes through ParseParameterSet to
 * ParameterModelOf, so the syntax is judged there and not here. Writing builds the lines from the
 * model, with comments and notes put back behind the values. Numbers are rounded on the way out,
 * so a model read back can differ from the one written in the last decimals.
 */
#include "ParameterModel.h"

#include "EngineErrors.h"
#include "EngineText.h"
#include "SaveFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vetra
{

namespace
{

std::string formatReal(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    const std::string s = buf;
    if (s.find_first_not_of("-0.") == std::string::npos)
        return "0";
    return s;
}

// Fills up to width, but adds one blank even when the text is already that long, so that two
// fields never run together.
std::string pad(const std::string& s, size_t width)
{
    return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}

} // namespace

// Searches down from 9, so unused scores between used ones do no harm: the map 1 2 2 3 0 0 0 0 0
// gives 4.
int TraitParameters::MaxScore() const
{
    for (int s = 9; s >= 1; --s)
        if (StageMap[s - 1] > 0)
            return s;
    return 0;
}

// Searches upwards, so of several scores sharing a phase the first is returned: in the map 1 2 2 3
// phase 2 gives 2. Phase 0 would find the first unused score.
int TraitParameters::LowestScoreOfPhase(int phase) const
{
    for (int s = 1; s <= 9; ++s)
        if (StageMap[s - 1] == phase)
            return s;
    return 0;
}

// ReadReferenceSample relies on this order: an upper column comes directly after its low column
// and at an odd position.
std::vector<std::string> TraitParameters::ScoreColumns() const
{
    if (Sides == 1)
        return {Prefix + "_LOW", Prefix + "_UPPER"};
    return {Prefix + "_R_LOW", Prefix + "_R_UPPER", Prefix + "_L_LOW", Prefix + "_L_UPPER"};
}

// The match is exact, case included. The pointer leads into Complexes and is lost when that vector
// or the complex's Traits reallocates.
const TraitParameters* ParameterModel::FindTrait(const std::string& prefix) const
{
    for (const auto& c : Complexes)
        for (const auto& t : c.Traits)
            if (t.Prefix == prefix)
                return &t;
    return nullptr;
}

ParameterModel ParameterModelOf(const ParameterSet& set)
{
    ParameterModel m;
    m.Version = ParameterVersion;
    m.ParameterColumns = set.Columns;
    m.Resvar = set.Resvar;
    m.VersionNote = set.VersionComment;
    m.ResvarNote = set.ResvarComment;
    m.Notes = set.Notes;
    for (const ParameterComplex& complex : set.Complexes) {
        ComplexParameters& c = m.Complexes.emplace_back();
        c.Name = complex.Name;
        c.Comment = complex.Comment;
        c.Resvar = complex.Resvar;
        // Exactly one entry per complex, even an empty one, since the writer finds the note by the
        // complex's index.
        m.ComplexResvarNotes.push_back(complex.ResvarComment);
        for (const ParameterTrait& trait : complex.Traits) {
            TraitParameters& t = c.Traits.emplace_back();
            t.Sides = trait.Sides;
            t.Prefix = trait.Prefix;
            t.Comment = trait.Comment;
            t.NumStages = trait.Stages;
            // PhaseOf is indexed by the score itself, StageMap by the score less 1.
            for (int score = 1; score <= 9; ++score)
                t.StageMap[score - 1] = trait.PhaseOf[score];
            t.Params = trait.Params;
        }
    }
    return m;
}

ParameterModel ReadParameterModel(std::istream& in, const std::string& name)
{
    // The whole text is kept because the handler below searches it again for the version.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        return ParameterModelOf(ParseParameterSet(name, bytes));
    } catch (const EWrongParameterVersion&) {
        // The file and the version it gives, which the analysis's own message leaves out.
        const std::size_t begin = bytes.find_first_not_of(" \t\r\n\v\f");
        // The version is the first word, ended by white space or #. For a text that starts with an
        // empty line and then 0.10, begin is 1, the word is 0.10 and the line reported is 2.
        const std::size_t end = bytes.find_first_of(" \t\r\n\v\f#", begin);
        const std::string version =
            begin == std::string::npos ? std::string() : bytes.substr(begin, end - begin);
        // With nothing but white space begin is npos, and the min keeps the count within the text.
        const int line =
            1 + static_cast<int>(
                    std::count(bytes.begin(), bytes.begin() + std::min(begin, bytes.size()), '\n'));
        throw EInOutError(name + ", line " + std::to_string(line) + ": version: version " +
                          version + " is not the version 0.11 this program reads");
    }
}

ParameterModel ReadParameterModel(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EInOutError(path + ": cannot be opened for reading", errno);
    return ReadParameterModel(in, path);
}

void WriteParameterModel(const ParameterModel& model, std::ostream& out)
{
    // The layout's version is written as fixed text; model.Version has no influence on it.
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
            // One line per transition and column, the columns of a transition together; only the
            // first of them carries the comment.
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
        // A 0 stands where the next trait's number of sides would, and so closes the complex; the
        // one after the loop closes the list of complexes in the same way.
        out << "0                # end of " << c.Name << "\n";
    }
    out << "\n0                # end of complexes\n";
    for (const std::string& n : model.Notes)
        out << "# " << n << "\n";
}

void WriteParameterModel(const ParameterModel& model, const std::string& path)
{
    // The text is finished in memory before SaveFile is given the path.
    std::ostringstream text;
    WriteParameterModel(model, text);
    SaveFile(path, text.str());
}

} // namespace vetra

#pragma once
// A parameter file read whole and checked once: its header, complexes and
// traits with the stage line and the a..e of every transition in every
// sex/race column, and where it came from (path, version line, first comment,
// SHA-256 of its bytes). The analysis, the score check, the case report,
// calibration and the command-line tool all take their parameters from here.
//
// The file is read as whitespace-separated numbers and name lines by
// ParameterFileReader's number rules. A damaged file is refused as a whole:
// every error is an EInOutError naming the file and the line.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace vetra
{

// The version a parameter file's first line must give.
inline constexpr double ParameterVersion = 0.11;

// Trait and complex names are known to the analysis by their first 31 bytes,
// a record's name by its first 63, never splitting a UTF-8 character.
inline constexpr std::size_t MaxTraitNameLength = 31;
inline constexpr std::size_t MaxRecordNameLength = 63;
std::string AnalysisName(const std::string& name);
std::string RecordName(const std::string& name);

// The text before the first "#", trimmed of blanks and control characters.
std::string StripComment(const std::string& Text);
// The text after the first "#", trimmed the same way; empty without one.
std::string CommentOf(const std::string& Text);

struct TransitionParameters {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;
    double e = 0.0;
};

struct ParameterTrait {
    int Sides = 2;                 // 1: one side (STEM_LOW, STEM_UPPER); else left and right
    std::string Prefix;            // the stem of its score columns, as written
    std::string Name;              // AnalysisName(Prefix)
    std::string Comment;           // after "#" on the trait line
    int Line = 0;                  // of the trait line
    int Stages = 0;                // transitions, 1..10
    std::array<int, 10> PhaseOf{}; // by score 1..9; 0 where the score is no stage
    // Params[k][j]: transition k + 1, sex/race column j + 1.
    std::vector<std::vector<TransitionParameters>> Params;
};

struct ParameterComplex {
    std::string Name;    // as written, without its comment
    std::string Comment; // after "#" on the complex line
    double Resvar = 1.0;
    std::string ResvarComment; // after "#" on the Resvar's line
    int Line = 0;              // of the complex line
    std::vector<ParameterTrait> Traits;
};

struct ParameterSet {
    // Made by its readers only: a braced file name is a TParameterSource to
    // the set-up, never a set of that path with nothing in it.
    ParameterSet() = default;

    std::string Path;           // as given
    std::string Sha256;         // of the bytes read, lower-case hex
    std::string VersionLine;    // the first line, trimmed, blanks in it made single
    std::string FirstComment;   // the text after "#" of the first line that has one
    bool Demonstration = false; // a comment calls it a demonstration

    int Columns = 4; // sex/race columns
    double Resvar = 1.0;
    std::vector<ParameterComplex> Complexes;
    // The comments of the header's lines, and the comment lines after the
    // complexes' end (their text after "#"): the analysis reads none of
    // them, a writer of the file keeps them.
    std::string VersionComment;
    std::string ResvarComment;
    std::vector<std::string> Notes;

    // The trait whose score columns have this stem; null when none has.
    const ParameterTrait* FindTrait(const std::string& prefix) const;
};

// Reads the file at path. Throws EInOutError naming the file when it cannot be
// read, EWrongParameterVersion for a file not of version 0.11, and EInOutError
// "PATH, line N: ..." for a damaged file: a bad number, fewer than 4 columns, a
// Resvar that is not a positive finite number (with its column), a trait with
// no name, two traits of one name, a trait outside 1..10 transitions, a phase
// out of range, a short stage or parameter line, or the end of the file inside
// a trait.
ParameterSet ReadParameterSet(const std::string& path);
// The same from bytes already read; path names the file in messages.
ParameterSet ParseParameterSet(const std::string& path, const std::string& bytes);

// Sex/race column of the parameter file: 1 female, 2 male, +2 for "black".
int ParameterColumnFor(const std::string& Sex, const std::string& Race);

} // namespace vetra

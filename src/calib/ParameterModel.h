#pragma once
// The whole parameter file as calibration changes and writes it: header,
// complexes, traits with their sides, prefix and stage line, a..e of every
// transition in every sex/race column, and the comments and notes the writer
// keeps. Read through the analysis's one reader (ParameterSet) and written in
// the version 0.11 layout that reader expects.

#include "ParameterSet.h"

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

namespace vetra
{

struct TraitParameters {
    int Sides = 2;
    std::string Prefix;
    std::string Comment; // text after "#" on the trait line, kept for the writer
    int NumStages = 0;
    std::array<int, 9> StageMap{}; // phase of score 1..9; 0 = score not used
    // Params[k][j]: transition k + 1, column j + 1.
    std::vector<std::vector<TransitionParameters>> Params;

    // Highest score the stage line gives a phase to (0 when none).
    int MaxScore() const;
    // Lowest score recorded for a phase, or 0 when no score maps to it.
    int LowestScoreOfPhase(int phase) const;
    // Score column names in the table, in the order right/only side low, upper,
    // then left low, upper for paired traits.
    std::vector<std::string> ScoreColumns() const;
};

struct ComplexParameters {
    std::string Name;
    std::string Comment;
    double Resvar = 1.0;
    std::vector<TraitParameters> Traits;
};

struct ParameterModel {
    double Version = 0.11;
    int ParameterColumns = 4;
    double Resvar = 1.0;
    std::vector<ComplexParameters> Complexes;
    // Free lines written after the terminator (the reader never looks there).
    std::vector<std::string> Notes;
    // Short notes put behind the header values and each complex's Resvar.
    std::string VersionNote = "version of the parameter set";
    std::string ResvarNote = "Resvar of the combined estimate";
    std::vector<std::string> ComplexResvarNotes; // one per complex, may be empty

    const TraitParameters* FindTrait(const std::string& prefix) const;
};

// The model of a parameter set read by the analysis's reader, with the
// comments and notes its writer keeps.
ParameterModel ParameterModelOf(const ParameterSet& set);

// Reads a parameter file with the analysis's reader (ReadParameterSet), so a
// file is taken or refused, and its traits named, as the analysis does.
// Throws EInOutError naming the file (and for a damaged file the line): a
// missing file, a version other than 0.11, and every damage ReadParameterSet
// refuses.
ParameterModel ReadParameterModel(const std::string& path);
ParameterModel ReadParameterModel(std::istream& in, const std::string& name);

// Writes the model in the version 0.11 layout. Throws EInOutError naming the
// file when it cannot be written.
void WriteParameterModel(const ParameterModel& model, const std::string& path);
void WriteParameterModel(const ParameterModel& model, std::ostream& out);

} // namespace vetra

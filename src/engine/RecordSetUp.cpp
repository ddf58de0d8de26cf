#include "RecordSetUp.h"

#include "EngineErrors.h"
#include "EngineText.h"
#include "ParameterFileImage.h"
#include "ParameterFileReader.h"

#include <algorithm>
#include <cmath>

namespace vetra
{

namespace
{

constexpr int MaxNameLength = 63;
constexpr int MaxComplexNameLength = 31;
constexpr int StageLineEntries = 9;
// Room for the usual files (at most 11 traits in a complex, 3 complexes); a
// larger file only grows the vectors.
constexpr std::size_t ComponentsReserved = 16;
constexpr std::size_t ComplexesReserved = 4;

struct TTAComponentScores {
    std::string Name;
    std::string Prefix;
    int Sides = 0;
    int RightLow = 0;
    int RightUpper = 0;
    int LeftLow = 0;
    int LeftUpper = 0;
};

class ParameterSetLoader
{
public:
    ParameterSetLoader(ParameterFileReader& file, const RecordScores& record, int column,
                       int columns, ParameterFileImage* image)
        : File(file), Record(record), Column(column), Columns(columns), Image(image)
    {
    }

    std::vector<TTAComplex> ReadComplexes()
    {
        std::vector<TTAComplex> complexes;
        complexes.reserve(ComplexesReserved);
        for (;;) {
            const int marker = File.ReadInteger();
            if (marker <= 0) {
                File.SkipLine();
                return complexes;
            }
            // Built in place: a complex holds its curve, and moving it copies that.
            TTAComplex& complex = complexes.emplace_back();
            complex.ComplexName = CutText(StripComment(File.ReadNameLine()), MaxComplexNameLength);
            complex.Resvar = File.ReadReal();
            File.SkipLine();
            complex.Components = ReadComponents();
        }
    }

private:
    int ReadScore(const std::string& field)
    {
        const int score = Record.Score(field);
        if (score > StageLineEntries || score < -1)
            throw EInOutError(File.FileName() + ": trait " + CurrentPrefix + ": score " +
                              std::to_string(score) + " in column " + field + " is outside 1..9");
        return score;
    }

    TTAComponentScores ReadComponentScores(const std::string& prefix, int sides)
    {
        TTAComponentScores s;
        s.Name = CutText(prefix, MaxComplexNameLength);
        s.Prefix = prefix;
        s.Sides = sides;
        CurrentPrefix = prefix;
        if (sides == 1) {
            s.RightLow = ReadScore(prefix + "_LOW");
            s.RightUpper = ReadScore(prefix + "_UPPER");
        } else {
            s.RightLow = ReadScore(prefix + "_R_LOW");
            s.RightUpper = ReadScore(prefix + "_R_UPPER");
            s.LeftLow = ReadScore(prefix + "_L_LOW");
            s.LeftUpper = ReadScore(prefix + "_L_UPPER");
        }
        if (s.RightLow == -1 || s.RightUpper == -1)
            s.RightLow = s.RightUpper = 0;
        if (s.LeftLow == -1 || s.LeftUpper == -1)
            s.LeftLow = s.LeftUpper = 0;
        if (s.RightUpper == 0)
            s.RightUpper = s.RightLow;
        if (s.LeftUpper == 0)
            s.LeftUpper = s.LeftLow;
        return s;
    }

    // A line of the trait that must be there: the end of the file inside a
    // trait's stage and parameter lines is an error, not a quiet zero.
    void RequireLine(const std::string& trait)
    {
        if (File.AtEnd())
            throw EInOutError(File.FileName() + ", line " + std::to_string(File.LineNumber()) +
                              ": the file ends inside the stage or parameter lines of trait " +
                              trait);
    }

    int ReadNumStages(const std::string& trait)
    {
        File.SkipBlanks();
        RequireLine(trait);
        const int stages = File.ReadInteger();
        if (stages > MaxTransitions)
            throw EInOutError(File.FileName() + ", line " + std::to_string(File.LineNumber()) +
                              ": trait " + trait + " has " + std::to_string(stages) +
                              " transitions; at most 10 are allowed");
        return stages;
    }

    void SkipTraitLines(const std::string& trait, long long lines)
    {
        for (long long i = 0; i < lines; ++i) {
            RequireLine(trait);
            File.SkipLine();
        }
    }

    // The stage line and the parameter lines of a trait nobody scored.
    void SkipUnscoredTrait(const std::string& trait)
    {
        const std::size_t start = File.Position();
        if (Image != nullptr)
            if (const ParameterFileImage::TraitLines* kept = Image->Find(start, Column, false)) {
                File.MoveTo(kept->End);
                return;
            }
        const int stages = ReadNumStages(trait);
        File.SkipLine();
        SkipTraitLines(trait, static_cast<long long>(std::max(stages, 0)) * Columns);
        if (Image != nullptr) {
            ParameterFileImage::TraitLines lines;
            lines.End = File.Position();
            Image->Keep(start, Column, false, lines);
        }
    }

    // The stage line of a scored trait and its parameters in this column.
    ParameterFileImage::TraitLines ReadScoredTrait(const std::string& trait)
    {
        const std::size_t start = File.Position();
        if (Image != nullptr)
            if (const ParameterFileImage::TraitLines* kept = Image->Find(start, Column, true)) {
                File.MoveTo(kept->End);
                return *kept;
            }
        ParameterFileImage::TraitLines lines;
        lines.Stages = ReadNumStages(trait);
        // A trait has phases 1 .. stages + 1; anything else is no phase the
        // analysis can index (0 marks a score not used).
        const int lastPhase = std::max(lines.Stages, 0) + 1;
        for (int i = 1; i <= StageLineEntries; ++i) {
            const int phase = File.ReadInteger();
            if (phase < 0 || phase > lastPhase)
                throw EInOutError(File.FileName() + ", line " + std::to_string(File.LineNumber()) +
                                  ": trait " + trait + ": phase " + std::to_string(phase) +
                                  " of score " + std::to_string(i) + " is not within 0.." +
                                  std::to_string(lastPhase));
            lines.PhaseOf[static_cast<std::size_t>(i)] = phase;
        }
        File.SkipLine();
        for (int k = 0; k < lines.Stages; ++k) {
            SkipTraitLines(trait, Column - 1);
            File.SkipBlanks();
            RequireLine(trait);
            File.ReadInteger();
            const std::size_t i = static_cast<std::size_t>(k);
            lines.ParA[i] = File.ReadReal();
            lines.ParB[i] = File.ReadReal();
            lines.ParC[i] = File.ReadReal();
            lines.ParD[i] = File.ReadReal();
            lines.ParE[i] = File.ReadReal();
            File.SkipLine();
            SkipTraitLines(trait, Columns - Column);
        }
        lines.End = File.Position();
        if (Image != nullptr)
            Image->Keep(start, Column, true, lines);
        return lines;
    }

    bool FindScoredComponent(TTAComponentScores& scores)
    {
        int sides = File.ReadInteger();
        while (sides >= 1) {
            const std::string prefix = StripComment(File.ReadNameLine());
            scores = ReadComponentScores(prefix, sides);
            if (scores.RightLow != 0 || scores.LeftLow != 0)
                return true;
            SkipUnscoredTrait(prefix);
            sides = File.ReadInteger();
        }
        File.SkipLine();
        return false;
    }

    std::vector<TTAComponent> ReadComponents()
    {
        std::vector<TTAComponent> components;
        components.reserve(ComponentsReserved); // a component is large: grow it once
        TTAComponentScores s;
        while (FindScoredComponent(s)) {
            const ParameterFileImage::TraitLines lines = ReadScoredTrait(s.Prefix);
            // Built in place: a component with its curve is too large to copy.
            TTAComponent& c = components.emplace_back();
            c.ScoreRightLow = s.RightLow;
            c.ScoreRightUpper = s.RightUpper;
            c.ScoreLeftLow = s.LeftLow;
            c.ScoreLeftUpper = s.LeftUpper;
            int leftLow = s.LeftLow;
            int leftUpper = s.LeftUpper;
            if (s.RightLow == s.LeftLow && s.RightUpper == s.LeftUpper)
                leftLow = leftUpper = 0; // the left side repeats the right: count it once
            const auto phaseOf = [&lines](int score) {
                return lines.PhaseOf[static_cast<std::size_t>(score)];
            };
            c.ComponentName = s.Name;
            c.NumStagesOfComponent = lines.Stages;
            if (s.RightLow > 0)
                c.EnteredRight = phaseOf(s.RightLow);
            if (s.RightUpper > 0)
                c.NotOutOfRight = phaseOf(s.RightUpper);
            if (leftLow > 0)
                c.EnteredLeft = phaseOf(leftLow);
            if (leftUpper > 0)
                c.NotOutOfLeft = phaseOf(leftUpper);
            c.ParA = lines.ParA;
            c.ParB = lines.ParB;
            c.ParC = lines.ParC;
            c.ParD = lines.ParD;
            c.ParE = lines.ParE;
        }
        return components;
    }

    ParameterFileReader& File;
    const RecordScores& Record;
    int Column;
    int Columns; // parameter columns of the file
    ParameterFileImage* Image;
    std::string CurrentPrefix;
};

// A complex none of whose traits is scored takes no part in the analysis.
void DropEmptyComplexes(std::vector<TTAComplex>& complexes)
{
    std::erase_if(complexes, [](const TTAComplex& c) { return c.Components.empty(); });
}

} // namespace

int ParameterColumnFor(const std::string& Sex, const std::string& Race)
{
    int column = LowerCase(Sex) == "male" ? 2 : 1;
    if (LowerCase(Race) == "black")
        column += 2;
    return column;
}

std::string StripComment(const std::string& Text)
{
    return TrimText(Text.substr(0, Text.find('#')));
}

TAnalyseDataSetPtr LoadParameterSet(const RecordScores& Record,
                                    const std::string& ParameterFileName, int Column,
                                    const TAnalysisModel& Model, ParameterFileImage* ParameterFile)
{
    ParameterFileReader file = ParameterFile != nullptr
                                   ? ParameterFileReader(ParameterFileName, ParameterFile->Text())
                                   : ParameterFileReader(ParameterFileName);

    const double version = file.ReadReal();
    file.SkipLine();
    if (version != ParameterVersion)
        throw EWrongParameterVersion();
    const int columns = file.ReadInteger();
    file.SkipLine();
    if (columns < 4)
        throw EInOutError(ParameterFileName + ", line 2: " + std::to_string(columns) +
                          " parameter columns; at least 4 are needed");
    const double resvar = file.ReadReal();
    file.SkipLine();

    ParameterSetLoader loader(file, Record, Column, columns, ParameterFile);
    std::vector<TTAComplex> complexes = loader.ReadComplexes();
    DropEmptyComplexes(complexes);
    if (complexes.empty())
        return nullptr;

    auto dataSet = std::make_unique<TTransitionsAnalyseDataSet>();
    dataSet->Complexes = std::move(complexes);
    dataSet->Name = CutText(Record.Name, MaxNameLength);
    dataSet->ParameterFile = ParameterFileName;
    dataSet->ParameterColumn = Column;
    dataSet->Model = Model;
    dataSet->Model.Columns = columns;
    dataSet->Resvar = resvar;
    return dataSet;
}

} // namespace vetra

/*
 * Turns a record's raw scores into the complexes and components of a data set ready for analysis.
 * LoadParameterSet walks the complexes of the parameter set and ReadComponents walks the traits of
 * each, asking one shared RecordScoreReader for the scores. The reader checks and normalises them
 * before they are translated into phases and joined with the transition parameters of the chosen
 * column. Traits and complexes without scores drop out on the way, so the result holds only what
 * was scored, in the parameter set's order.
 */
#include "RecordSetUp.h"

#include "EngineErrors.h"
#include "EngineText.h"

#include <algorithm>
#include <cmath>

namespace vetra
{

namespace
{

constexpr int StageLineEntries = 9;

struct TTAComponentScores {
    int RightLow = 0;
    int RightUpper = 0;
    int LeftLow = 0;
    int LeftUpper = 0;
};

// Holds references only, so the record and the file name must outlive the reader. Each Read
// repoints CurrentPrefix and reuses Field, so one reader must not be shared between threads.
class RecordScoreReader
{
public:
    RecordScoreReader(const RecordScores& record, const std::string& fileName)
        : Record(record), FileName(fileName)
    {
    }

    TTAComponentScores Read(const ParameterTrait& trait)
    {
        TTAComponentScores s;
        CurrentPrefix = &trait.Prefix;
        // A one-sided trait uses columns without a side letter and fills the right-hand fields;
        // its left scores stay 0, which later reads as not scored.
        if (trait.Sides == 1) {
            s.RightLow = ReadScore("_LOW");
            s.RightUpper = ReadScore("_UPPER");
        } else {
            s.RightLow = ReadScore("_R_LOW");
            s.RightUpper = ReadScore("_R_UPPER");
            s.LeftLow = ReadScore("_L_LOW");
            s.LeftUpper = ReadScore("_L_UPPER");
        }
        // A -1 at either end voids the whole side: low 3 with upper -1 becomes 0 and 0. This has
        // to come before the upper score is filled in, or the -1 could be copied.
        if (s.RightLow == -1 || s.RightUpper == -1)
            s.RightLow = s.RightUpper = 0;
        if (s.LeftLow == -1 || s.LeftUpper == -1)
            s.LeftLow = s.LeftUpper = 0;
        // A low score alone means a single stage: low 4 with upper 0 becomes 4 to 4. A side
        // without scores stays 0.
        if (s.RightUpper == 0)
            s.RightUpper = s.RightLow;
        if (s.LeftUpper == 0)
            s.LeftUpper = s.LeftLow;
        return s;
    }

private:
    // The score in the current trait's column with this suffix.
    int ReadScore(const char* suffix)
    {
        Field.assign(*CurrentPrefix).append(suffix);
        const int score = Record.Score(Field);
        // Besides 1 to 9, both 0 (no score) and -1 pass, as Read handles them. The upper bound
        // matters because the score later indexes PhaseOf.
        if (score > StageLineEntries || score < -1)
            throw EInOutError(FileName + ": trait " + *CurrentPrefix + ": score " +
                              std::to_string(score) + " in column " + Field + " is outside 1..9");
        return score;
    }

    const RecordScores& Record;
    const std::string& FileName;
    const std::string* CurrentPrefix = nullptr;
    std::string Field; // the column read, built in place for every score
};

// The scored traits of one complex, in the parameter set's order, with their
// parameters in the record's column.
std::vector<TTAComponent> ReadComponents(const ParameterComplex& complex, RecordScoreReader& scores,
                                         int column)
{
    std::vector<TTAComponent> components;
    components.reserve(complex.Traits.size());
    for (const ParameterTrait& trait : complex.Traits) {
        const TTAComponentScores s = scores.Read(trait);
        // The low scores decide whether a trait counts; one scored side is enough to keep it.
        if (s.RightLow == 0 && s.LeftLow == 0)
            continue;
        TTAComponent& c = components.emplace_back();
        c.ScoreRightLow = s.RightLow;
        c.ScoreRightUpper = s.RightUpper;
        c.ScoreLeftLow = s.LeftLow;
        c.ScoreLeftUpper = s.LeftUpper;
        // Work on copies, so that dropping a repeated left side leaves the recorded scores in the
        // component as they were. With 4 to 5 on both sides, ScoreLeftLow stays 4 but EnteredLeft
        // is not set.
        int leftLow = s.LeftLow;
        int leftUpper = s.LeftUpper;
        if (s.RightLow == s.LeftLow && s.RightUpper == s.LeftUpper)
            leftLow = leftUpper = 0; // the left side repeats the right: count it once
        // Called only for scores above 0; without one, the phase field keeps the initial value of
        // a new TTAComponent.
        const auto phaseOf = [&trait](int score) {
            return trait.PhaseOf[static_cast<std::size_t>(score)];
        };
        c.ComponentName = trait.Name;
        c.NumStagesOfComponent = trait.Stages;
        if (s.RightLow > 0)
            c.EnteredRight = phaseOf(s.RightLow);
        if (s.RightUpper > 0)
            c.NotOutOfRight = phaseOf(s.RightUpper);
        if (leftLow > 0)
            c.EnteredLeft = phaseOf(leftLow);
        if (leftUpper > 0)
            c.NotOutOfLeft = phaseOf(leftUpper);
        for (int k = 0; k < trait.Stages; ++k) {
            const std::size_t i = static_cast<std::size_t>(k);
            // Columns count from 1, so column 1 reads index 0.
            const TransitionParameters& p = trait.Params[i][static_cast<std::size_t>(column - 1)];
            c.ParA[i] = p.a;
            c.ParB[i] = p.b;
            c.ParC[i] = p.c;
            c.ParD[i] = p.d;
            c.ParE[i] = p.e;
        }
    }
    return components;
}

} // namespace

TAnalyseDataSetPtr LoadParameterSet(const RecordScores& Record, const ParameterSet& Parameters,
                                    int Column, const TAnalysisModel& Model)
{
    RecordScoreReader scores(Record, Parameters.Path);
    std::vector<TTAComplex> complexes;
    complexes.reserve(Parameters.Complexes.size());
    for (const ParameterComplex& complex : Parameters.Complexes) {
        std::vector<TTAComponent> components = ReadComponents(complex, scores, Column);
        // A complex none of whose traits is scored takes no part in the analysis.
        if (components.empty())
            continue;
        TTAComplex& c = complexes.emplace_back();
        c.ComplexName = AnalysisName(complex.Name);
        c.Resvar = complex.Resvar;
        c.Components = std::move(components);
    }
    // Covers both a record without scores and an empty parameter set; callers must test for null
    // before using the result.
    if (complexes.empty())
        return nullptr;

    auto dataSet = std::make_unique<TTransitionsAnalyseDataSet>();
    dataSet->Complexes = std::move(complexes);
    dataSet->Name = RecordName(Record.Name);
    dataSet->ParameterFile = Parameters.Path;
    dataSet->ParameterColumn = Column;
    dataSet->Model = Model;
    // Must follow the copy of Model, which would otherwise overwrite the column count taken from
    // the parameter set.
    dataSet->Model.Columns = Parameters.Columns;
    dataSet->Resvar = Parameters.Resvar;
    return dataSet;
}

} // namespace vetra

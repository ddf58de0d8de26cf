#pragma once
// The data of one analysis: the age grid, components, complexes, the data set
// with its results, and the analysis model the data set carries. Set-up fills
// a data set, the analysis reads and completes it, the writers store and
// report it; none of them needs more than these types to pass it on.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vetra
{

// The age grid shared by every curve: point i is at i * AgeStep + MinAge.
constexpr int MinAge = 15;
constexpr int MaxAge = 110;
constexpr double AgeStep = 0.25;
constexpr int CurvePointCount = 381;
// e^(-1.9208): the likelihood ratio at the 95 % limits, where the graph draws
// its level lines (times the curve's maximum).
constexpr long double LevelFactor = 0.146489723L;
// A trait has at most this many transitions (parameter rows).
constexpr int MaxTransitions = 10;

// Age of grid point i, computed from i (never by repeated addition).
inline double GridAge(int i)
{
    return i * AgeStep + MinAge;
}

struct TTACurvePoint {
    double Age = 0.0;
    double Lik = 0.0;
};

// A likelihood curve on the age grid. Only the exact path fills curves (the
// fast path for stored results needs none), so a curve takes its memory when
// it is first written to; until then it reads as all zero, as a new one did.
class TTACurve
{
public:
    using Points = std::array<TTACurvePoint, CurvePointCount>;

    TTACurve() = default;
    TTACurve(const TTACurve& other)
        : Stored(other.Stored ? std::make_unique<Points>(*other.Stored) : nullptr)
    {
    }
    TTACurve(TTACurve&&) noexcept = default;
    TTACurve& operator=(const TTACurve& other)
    {
        if (this != &other)
            Stored = other.Stored ? std::make_unique<Points>(*other.Stored) : nullptr;
        return *this;
    }
    TTACurve& operator=(TTACurve&&) noexcept = default;

    static constexpr std::size_t size() { return CurvePointCount; }
    TTACurvePoint& operator[](std::size_t i) { return Written()[i]; }
    const TTACurvePoint& operator[](std::size_t i) const { return Read()[i]; }
    Points::iterator begin() { return Written().begin(); }
    Points::iterator end() { return Written().end(); }
    Points::const_iterator begin() const { return Read().begin(); }
    Points::const_iterator end() const { return Read().end(); }

private:
    Points& Written()
    {
        if (!Stored)
            Stored = std::make_unique<Points>();
        return *Stored;
    }
    const Points& Read() const
    {
        static const Points zero{};
        return Stored ? *Stored : zero;
    }

    std::unique_ptr<Points> Stored;
};

using TTAParameterArray = std::array<double, MaxTransitions>;

// One scored trait of a complex. Phases are 1 .. NumStagesOfComponent + 1; an
// Entered phase of 0 means that side is not used.
struct TTAComponent {
    std::string ComponentName; // at most 31 characters
    int EnteredRight = 0;
    int NotOutOfRight = 0;
    int EnteredLeft = 0;
    int NotOutOfLeft = 0;
    int ScoreRightLow = 0;
    int ScoreRightUpper = 0;
    int ScoreLeftLow = 0;
    int ScoreLeftUpper = 0;
    int NumStagesOfComponent = 0;
    TTACurve Curve{};
    double MLA = 0.0;
    double ComponentNormalizingConst = 0.0;
    TTAParameterArray ParA{};
    TTAParameterArray ParB{};
    TTAParameterArray ParC{};
    TTAParameterArray ParD{};
    TTAParameterArray ParE{};
};

// One trait complex; its components in parameter-file order. A limit of 0.0
// means the interval is open to that end of the grid.
struct TTAComplex {
    std::string ComplexName; // at most 31 characters
    std::vector<TTAComponent> Components;
    double Resvar = 1.0;
    TTACurve Curve{};
    double MLA = 0.0;
    double ML = 0.0;
    double CILow = 0.0;
    double CIHigh = 0.0;
    int DF = 0;
    double SE = 1.0;
    double Consistency = 0.0;
    double PConsistency = -1.0;
};

// ---- The analysis model ----------------------------------------------------

using TLinkFunction = double (*)(double a, double b, double c, double d, double e, double x);
using THazardParams = std::array<double, 9>;
// Age-at-death weight of the corrected estimate, from the model's hazard parameters.
using TWeightFunction = double (*)(const THazardParams& Hazard, double x);

// Gompertz-Makeham blocks: positions 3, 4, 5 (A, B, C) and 9 (divisor D) are used.
inline constexpr THazardParams ArcheologicalHazardParams = {0, 0, 0.01273, 2.478e-05, 0.106,
                                                            0, 0, 0,       0.02003};
inline constexpr THazardParams ForensicHazardParams = {0, 0, 0, 0.03142, 0.01618, 0, 0, 0, 0.04006};

double LogitLink(double a, double b, double c, double d, double e, double x);
// Gompertz-Makeham age-at-death weight with the given parameters.
double HazardDensityGM(const THazardParams& Hazard, double x);
double UnitWeight(const THazardParams& Hazard, double x);

// What an analysis computes with. Set-up chooses it and keeps it in the data
// set; Analyse reads it from there, so a data set analyses the same on any thread.
struct TAnalysisModel {
    TLinkFunction Link = &LogitLink;
    TWeightFunction Weight = &HazardDensityGM;
    THazardParams Hazard = ArcheologicalHazardParams;
    int Columns = 4; // parameter columns of the file the data set was read from
};

// The model of a link and hazard name ("logit"; "archeological" or "forensic",
// any case). Throws EAssertionFailed for an unknown name.
TAnalysisModel AnalysisModelFor(const std::string& LinkFunctionName,
                                const std::string& HazardFunctionName);
// The model every record is set up with: the logit link and the named hazard.
TAnalysisModel AnalysisModelFor(const std::string& HazardFunctionName);

// The analysis of one skeleton. Sex, Race and HazardFunc stay empty and CL
// stays 0.0: nothing assigns them, the report prints them.
struct TTransitionsAnalyseDataSet {
    double CL = 0.0;
    std::string Name; // at most 63 characters
    std::string Sex;
    std::string Race;
    std::string HazardFunc;
    std::string ParameterFile;
    int ParameterColumn = 1;
    TAnalysisModel Model;
    double Resvar = 1.0;
    std::vector<TTAComplex> Complexes; // never empty in a data set that exists
    TTACurve Curve{};
    TTACurve HazardCurve{}; // only Lik is written; ages are those of Curve
    double MLA = 0.0;
    double ML = 0.0;
    double CILow = 0.0;
    double CIHigh = 0.0;
    int DF = 0;
    double SE = 1.0;
    double Consistency = 0.0;
    double PConsistency = -1.0;
    double Hazard_MLA = 0.0;
    double Hazard_ML = 0.0;
    double Hazard_SE = 1.0;
    double Hazard_CILow = 0.0;
    double Hazard_CIHigh = 0.0;
};

using TAnalyseDataSetPtr = std::unique_ptr<TTransitionsAnalyseDataSet>;

} // namespace vetra

#pragma once
// The analysis of one skeleton: records, likelihood model, complex, combined
// and hazard-corrected estimates, and the analysis tree report.
//
// Stored reals are double; sums, products, ratios, logarithms and powers are
// evaluated in long double. Failures are exceptions from EngineErrors.h.

#include "EngineErrors.h"
#include "TableAccess.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vetra {

// The age grid shared by every curve: point i is at i * AgeStep + MinAge.
constexpr int MinAge = 15;
constexpr int MaxAge = 110;
constexpr double AgeStep = 0.25;
constexpr int CurvePointCount = 381;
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

using TTACurve = std::array<TTACurvePoint, CurvePointCount>;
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
    std::string Complexname; // at most 31 characters
    std::vector<TTAComponent> Components;
    double Resvar = 1.0;
    TTACurve Curve{};
    double MLA = 0.0;
    double ML = 0.0;
    double CILow = 0.0;
    double CIHigh = 0.0;
    int DF = 0;
    double SE = 1.0;
    double Consistensy = 0.0;
    double PConsistensy = -1.0;
};

// The analysis of one skeleton. Sex, Race and HazardFunc stay empty and CL
// stays 0.0: nothing assigns them, the report prints them.
struct TTransisionsAnalyseDataSet {
    double CL = 0.0;
    std::string Name; // at most 63 characters
    std::string Sex;
    std::string Race;
    std::string HazardFunc;
    std::string ParameterFile;
    int ParameterColumn = 1;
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
    double Consistensy = 0.0;
    double PConsistensy = -1.0;
    double Hazard_MLA = 0.0;
    double Hazard_ML = 0.0;
    double Hazard_SE = 1.0;
    double Hazard_CILow = 0.0;
    double Hazard_CIHigh = 0.0;
};

using TAnalyseDataSetPtr = std::unique_ptr<TTransisionsAnalyseDataSet>;

// ---- Engine-wide state, set by NewAnalyseDataSet / LoadParameterSet --------

using TLinkFunction = double (*)(double a, double b, double c, double d, double e, double x);
using TWeightFunction = double (*)(double x);
using THazardParams = std::array<double, 9>;

// Gompertz-Makeham blocks: positions 3, 4, 5 (A, B, C) and 9 (divisor D) are used.
inline constexpr THazardParams ArcheologicalHazardParams = {0, 0, 0.01273, 2.478e-05, 0.106,
                                                            0, 0, 0,       0.02003};
inline constexpr THazardParams ForensicHazardParams = {0, 0, 0, 0.03142, 0.01618, 0, 0, 0, 0.04006};

// Each thread has its own model: an analysis run on another thread than its
// set-up is given the model of its set-up first (see EngineModel).
extern thread_local constinit TLinkFunction LinkFunction;
extern thread_local constinit TWeightFunction HazardDensity;
extern thread_local constinit THazardParams HazardParams;
extern thread_local constinit int ParameterColumns;

// The engine-wide model of the calling thread, to hand an analysis to another thread.
struct EngineModel {
    TLinkFunction Link = nullptr;
    TWeightFunction Weight = nullptr;
    THazardParams Hazard{};
    int Columns = 0;

    static EngineModel Current()
    {
        return {LinkFunction, HazardDensity, HazardParams, ParameterColumns};
    }
    void Select() const
    {
        LinkFunction = Link;
        HazardDensity = Weight;
        HazardParams = Hazard;
        ParameterColumns = Columns;
    }
};

// ---- Set-up and life cycle --------------------------------------------------

class ParameterFileImage;

// Selects link, hazard model and parameter column, then reads the parameter
// file and the scores of the record SKELETON_ID = SkeletonID (which becomes
// the table's current record). Returns null when no trait is scored.
// Throws EAssertionFailed for an unknown link or hazard name,
// EWrongParameterVersion for a file not of version 0.11, EInOutError for a
// missing or malformed file, ETableError (from the table) for a missing column.
// ParameterFile: the file already read, for a batch of records; null reads
// the file.
TAnalyseDataSetPtr NewAnalyseDataSet(int SkeletonID, TableAccess& DataSource,
                                     const std::string& ParameterFileName, const std::string& Sex,
                                     const std::string& Race, const std::string& LinkFunctionName,
                                     const std::string& HazardFunctionName,
                                     ParameterFileImage* ParameterFile = nullptr);

// Fills every result field and curve; returns DataSet (null stays null).
// A maximum search can stop below the true maximum of a complex or component
// (a flat or two-humped curve, or values too small for the tolerance), which
// shows as a statistic clearly below 0: when all phase ranges of the record are
// valid, that maximum is raised to where the combined (or complex) search met
// it higher, refined there, and the estimates are computed again from it.
// Throws EAssertionFailed when a consistency statistic is still clearly negative.
TTransisionsAnalyseDataSet* Analyse(TTransisionsAnalyseDataSet* DataSet);

// Releases the data set and everything it owns; a null one is accepted.
void FreeAnalyseDataSet(TAnalyseDataSetPtr& DataSet);

// Rewrites the report file at path (CR LF lines, one write). A null data set
// leaves the file untouched. Throws EInOutError when the file cannot be written.
void WriteAnalyseTree(const TTransisionsAnalyseDataSet* DataSet, const std::string& path);

// The report as text, exactly as WriteAnalyseTree writes it.
std::string AnalyseTreeText(const TTransisionsAnalyseDataSet& DataSet);

// ---- Likelihood model -------------------------------------------------------

double LogitLink(double a, double b, double c, double d, double e, double x);
// Probability of having reached phase n at age x.
double PhaseProbability(const TTAComponent& Component, int n, double x);
// Likelihood of the observed phase ranges at age x; 1e-40 instead of exact 0.
double ComponentLikelihood(const TTAComponent& Component, double x);
// Product of the normalised component likelihoods (EstimateComponents first).
double ComplexLikelihood(const TTAComplex& Complex, double x);
// Product over the complexes of (ComplexLikelihood / ML) ^ (1 / Resvar).
double CombinedLikelihood(const TTransisionsAnalyseDataSet& DataSet, double x);

// Gompertz-Makeham age-at-death weight with the engine's HazardParams.
double HazardDensityGM(double x);
double UnitWeight(double x);

// ---- Estimates --------------------------------------------------------------

void EstimateComponents(std::vector<TTAComponent>& Components);
// The consistency statistic -2 ln(ML) of a complex (from its ML) and of the
// combined estimate. The maximum search refines on a rescaled function, so a
// maximum can exceed 1 by rounding noise: a negative statistic of magnitude
// 1e-4 or less is taken as 0.0. A more negative one throws EAssertionFailed
// ("Chi2: Complex.Consist: <value>, <name>", line 711, or
// "Analyse,  Chi2: <value>", line 920).
double ComplexConsistency(const TTAComplex& Complex);
double CombinedConsistency(double ML);
void EstimateComplexes(std::vector<TTAComplex>& Complexes);
// Age between A and B where the complex's relative log-likelihood crosses the
// 95 % cut-off; 0.0 when it does not cross. B is the tracked end.
double ComplexLimit(const TTAComplex& Complex, double A, double B);
// The same for the combined (Weight = UnitWeight) or corrected curve; returns
// the grid bound of that side when there is no crossing.
// Upper says which limit is searched (the lower from A = MLA towards B = 15,
// the upper from A = 110 towards B = MLA); the two calls coincide when the
// estimate sits at a grid bound. The six-argument form takes B = 15 as the
// lower limit.
double CombinedLimit(const TTransisionsAnalyseDataSet& DataSet, TWeightFunction Weight, double A,
                     double B, double R, double M, bool Upper);
double CombinedLimit(const TTransisionsAnalyseDataSet& DataSet, TWeightFunction Weight, double A,
                     double B, double R, double M);

} // namespace vetra

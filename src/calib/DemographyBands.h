#pragma once
// The fitted hazard, survivorship and density of age at death with pointwise
// 95 % bands: by the delta method from the observed information, or the
// percentiles of bootstrap fits. Standard C++ only.

#include "DemographyFit.h"

#include <string>
#include <vector>

namespace vetra
{

enum class MortalityFunction { Hazard, Survival, Density };

// "hazard", "survival", "density".
std::string MortalityFunctionName(MortalityFunction f);

// The function of model at each age; the density's normalisation (with
// growth) is computed once.
std::vector<double> MortalityFunctionValues(const MortalityModel& model, MortalityFunction f,
                                            const std::vector<double>& ages);

// Pointwise 95 % band by the delta method on log theta with fit's covariance:
// on the log scale for the hazard and on log(-log l) for the survivorship, so
// those bands stay inside the functions' ranges; on the density's own scale,
// cut at 0 (on its log scale the band would explode in the tails, where the
// density is nearly 0). Empty when fit has no covariance (it did not
// converge).
std::vector<Interval> InformationBand(const MortalityFit& fit, MortalityFunction f,
                                      const std::vector<double>& ages);

// Pointwise 2.5 and 97.5 percentiles over models (bootstrap fits).
std::vector<Interval> PercentileBand(const std::vector<MortalityModel>& models, MortalityFunction f,
                                     const std::vector<double>& ages);

// The three functions of a fit at ages with their bands.
struct MortalityCurves {
    std::vector<double> Ages;
    std::string BandSource; // "observed information, delta method" or "parametric bootstrap"
    std::vector<double> Hazard, Survival, Density;
    std::vector<Interval> HazardBand, SurvivalBand, DensityBand; // empty: no band
};

// Bands from bootstrap when it holds at least 20 models, else from fit's
// information.
MortalityCurves FittedCurves(const MortalityFit& fit, const std::vector<double>& ages,
                             const std::vector<MortalityModel>& bootstrap = {});

// The ages of the age grid, and the whole years 15 to 110.
std::vector<double> DemographyGridAges();
std::vector<double> WholeYearAges();

} // namespace vetra

#pragma once
// Whether a fitted mortality model describes the cemetery: a non-parametric
// age-at-death distribution from the same likelihood curves, and a test of
// the model against its age classes set free. Standard C++ only.

#include "DemographyFit.h"

#include <optional>
#include <string>
#include <vector>

namespace vetra
{

struct NonParametricEstimate {
    std::vector<double> Masses; // per grid cell, sum 1
    double LogLikelihood = 0.0; // of the cemetery under Masses
    int Iterations = 0;
    bool Converged = false;
};

// The distribution over the grid cells that maximises the cemetery's
// marginal likelihood, by EM, each step smoothed by a normal kernel of
// smoothing years (EMS: without it the maximum piles its mass on a few
// cells). From the uniform distribution; converged when no cell's mass
// changes by more than 1e-9 in a step. Empty Masses for no curves.
NonParametricEstimate NonParametricMasses(const LikelihoodCurves& curves,
                                          double smoothingYears = 2.5, int maxIterations = 3000);

// NonParametricMasses with its default smoothing, as the outputs name it.
inline constexpr const char* NonParametricMethod =
    "EM over the age grid's cells, smoothed by a normal kernel of 2.5 years";

// The estimate's density at the whole years 15 to 110: the mass of the grid
// cell at each over the cell's width (half a cell at the ends). Empty without
// masses.
std::vector<double> NonParametricYearDensity(const NonParametricEstimate& estimate);

struct GoodnessOfFit {
    // The age classes: edges from 15 to 110, each class holding about the
    // same share of deaths under the model.
    std::vector<double> Edges;
    std::vector<double> ModelShares;     // per class, under the fitted model
    std::vector<double> EstimatedShares; // per class, set free
    double Statistic = 0.0;              // 2 (log L classes free - log L model)
    int DegreesOfFreedom = 0;            // classes - 1 - parameters
    double P = 1.0;
};

// The likelihood ratio of a converged fit against the same model with the
// share of deaths in each of a few age classes set free (the model's shape
// kept within each class), referred to chi-square with classes - 1 - k
// degrees of freedom: small p, the model and the cemetery's own distribution
// of ages at death differ more than chance allows. As many classes as about
// one per 10 skeletons, at least k + 2 and at most 8. Empty when fit did not
// converge.
std::optional<GoodnessOfFit> TestGoodnessOfFit(const LikelihoodCurves& curves,
                                               const MortalityFit& fit);

// The warning for a test whose p is below 0.05; empty otherwise.
std::optional<std::string> GoodnessOfFitWarning(const GoodnessOfFit& test, MortalityKind kind);

} // namespace vetra

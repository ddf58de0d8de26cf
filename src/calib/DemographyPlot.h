#pragma once
// The demography plot as drawing primitives (SVG and bitmap from one layout):
// the fitted age-at-death density with its 95 % band, the individual
// posteriors summed (as a density per skeleton), and the engine's fixed
// archaeological and forensic models for comparison.

#include "DemographyFit.h"
#include "Validation.h"

#include <string>
#include <vector>

namespace vetra
{

struct DemographyPlotData {
    MortalityModel Fitted;
    std::vector<Interval> Band;          // per grid point; empty: no band
    std::string BandSource;              // "bootstrap" or "observed information"
    std::vector<double> PosteriorSum;    // per grid point, summed posterior probabilities
    int Skeletons = 0;
};

std::vector<PlotPrimitive> DemographyPlot(const DemographyPlotData& data, int width, int height);

} // namespace vetra

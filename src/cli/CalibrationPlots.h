#pragma once
// The plots of validate and demography as scenes for the plot renderer, with
// their titles, axis titles and legends; written as PNG, SVG or PDF by PlotFile.

#include "CrossValidation.h"
#include "DemographyBands.h"
#include "DemographyFit.h"
#include "DemographyGroups.h"
#include "PlotScene.h"
#include "Validation.h"

#include <QString>

#include <cstdint>

#include <string>
#include <vector>

namespace vetra
{

struct PlotFigure {
    PlotScene Scene;
    TPlotDocument Document;
    QSize Size; // pixels of the PNG, units of the SVG
};

// Estimate against true age: the 95 % limits as vertical bars, the estimates as
// dots, the identity line, both axes from 15 to 110 years.
PlotFigure ValidationFigure(const ValidationResult& result);

// The held-out estimates of the first repeat of a cross-validation, drawn
// as ValidationFigure draws them.
PlotFigure HeldOutFigure(const CrossValidationResult& result);

// One series of the plots by age class: the combined or corrected figures of
// a set of groups (their "age class" groups are drawn), side by side with the
// others at each class.
struct ClassSeries {
    QString Label;
    std::uint32_t Colour = 0; // the figure, 0xRRGGBB
    std::uint32_t Band = 0;   // its interval
    const std::vector<FigureGroup>* Groups = nullptr;
    bool Corrected = false;
};

// Coverage of the 95 % limits by 10-year class of known age, each series with
// its Wilson 95 % band, and the 95 % line. Of a cross-validation: combined
// and corrected.
PlotFigure CoverageByClassFigure(const std::vector<ClassSeries>& series);
PlotFigure CoverageByClassFigure(const CrossValidationResult& result);

// Mean error (estimate - known age) by 10-year class with +- one standard
// deviation, and the zero line.
PlotFigure ErrorByClassFigure(const std::vector<ClassSeries>& series);
PlotFigure ErrorByClassFigure(const CrossValidationResult& result);

// What the demography plots show.
struct DemographyPlotData {
    MortalityModel Fitted;
    // The fitted functions at the grid's ages with their 95 % bands.
    MortalityCurves Curves;
    std::vector<double> PosteriorSum; // per grid point, summed posterior probabilities
    // The smoothed non-parametric estimate's masses per grid cell; empty: none.
    std::vector<double> NonParametric;
    int Skeletons = 0;
    // What the fitted model's life expectancy at 15 assumes, shown beside it.
    std::string LifeExpectancyNote;
};

// The fitted age-at-death density with its 95 % band, the individual posteriors
// summed (as a density per skeleton), the non-parametric estimate, and the
// engine's fixed archaeological and forensic models for comparison.
PlotFigure DemographyFigure(const DemographyPlotData& data);

// The fitted hazard h(a) on a log scale with its 95 % band, beside the fixed
// archaeological and forensic models.
PlotFigure HazardFigure(const DemographyPlotData& data);

// The fitted survivorship l(a) from 15 with its 95 % band, beside the fixed
// models.
PlotFigure SurvivorshipFigure(const DemographyPlotData& data);

// The fitted density of each group beside the one fitted to all, with the
// likelihood ratio of one model for all in the title's line.
PlotFigure GroupsFigure(const GroupComparison& groups, const MortalityModel& pooled,
                        const std::string& by);

// Writes the figure as PNG, SVG or PDF by the extension of path; throws EInOutError
// naming the file when it cannot.
void WriteFigure(const PlotFigure& figure, const QString& path);

} // namespace vetra

#pragma once
// Accuracy of the analysis on a known-age sample: the full analysis of every
// individual, then bias, inaccuracy, RMSE and the share of true ages inside
// the 95 % limits, overall and by 10-year age class, for the combined and the
// hazard-corrected estimate; and a scatter plot of estimate against age.

#include "ReferenceSample.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vetra {

struct ValidationCase {
    std::string Name;
    double Age = 0.0;
    double MLA = 0.0, CILow = 0.0, CIHigh = 0.0;
    double HazardMLA = 0.0, HazardCILow = 0.0, HazardCIHigh = 0.0;
};

struct AccuracySummary {
    int N = 0;
    double Bias = 0.0;       // mean estimate - age
    double Inaccuracy = 0.0; // mean absolute error
    double Rmse = 0.0;
    double Coverage = 0.0; // share of ages inside the 95 % limits, 0..1
};

struct ValidationClass {
    std::string Label; // "all", "15-19", "20-29", ...
    AccuracySummary Combined;
    AccuracySummary Corrected;
};

struct ValidationResult {
    std::vector<ValidationCase> Cases;
    std::vector<ValidationClass> Classes; // "all" first, then the age classes in order
    int NotAnalysed = 0;                  // rows with nothing scored
    std::vector<std::string> Failures;    // rows whose analysis failed, with the reason
};

// Runs NewAnalyseDataSet and Analyse on every row, with the parameter file at
// parameterPath and the hazard model given ("archeological" or "forensic").
ValidationResult ValidateSample(const ReferenceSample& sample, const std::string& parameterPath,
                                const std::string& hazard);

// Summaries of a list of cases, overall and by 10-year class.
std::vector<ValidationClass> SummariseCases(const std::vector<ValidationCase>& cases);

// The summary table as printed by vetra-cli validate.
std::string ValidationReportText(const ValidationResult& result);

// A plot as a list of drawing primitives, so one layout serves SVG and bitmaps.
struct PlotPrimitive {
    enum Kind { Line, Dot, Text } Kind = Line;
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0; // Dot: centre X1, Y1, radius X2
    std::uint32_t Colour = 0x000000;       // 0xRRGGBB
    double Width = 1.0;
    std::string Label;     // Text
    int Anchor = 0;        // Text: -1 left, 0 centre, 1 right
    bool Vertical = false; // Text turned 90 degrees anticlockwise
};

inline void AddPlotLine(std::vector<PlotPrimitive>& plot, double x1, double y1, double x2,
                        double y2, std::uint32_t colour, double width)
{
    PlotPrimitive p;
    p.Kind = PlotPrimitive::Line;
    p.X1 = x1, p.Y1 = y1, p.X2 = x2, p.Y2 = y2, p.Colour = colour, p.Width = width;
    plot.push_back(p);
}

inline void AddPlotText(std::vector<PlotPrimitive>& plot, double x, double y,
                        const std::string& label, int anchor, bool vertical)
{
    PlotPrimitive p;
    p.Kind = PlotPrimitive::Text;
    p.X1 = x, p.Y1 = y, p.Label = label, p.Anchor = anchor, p.Vertical = vertical;
    plot.push_back(p);
}

// Estimate against true age: the 95 % limits as vertical bars, the estimates
// as dots, the identity line, axes from 15 to 110 years.
std::vector<PlotPrimitive> ValidationPlot(const ValidationResult& result, int width, int height);
std::string PlotToSvg(const std::vector<PlotPrimitive>& plot, int width, int height);

} // namespace vetra

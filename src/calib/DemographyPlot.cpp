/*
 * Lays out the age-at-death plot as a flat list of lines and texts. The curves are first sampled
 * on the age grid, because their highest point sets the density axis; only then can ages and
 * densities be mapped to positions. Primitives are appended from back to front: grid, band, axes,
 * curves with the fitted one last, then the legend.
 */
#include "DemographyPlot.h"

#include "TransitionsAnalyse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vetra
{

namespace
{

std::string number(double v, int decimals)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// End cells are cut at 15 and 110, so they span half a step.
double cellWidth(int j)
{
    return (j == 0 || j == DemographyGridPoints - 1) ? 0.125 : 0.25;
}

} // namespace

std::vector<PlotPrimitive> DemographyPlot(const DemographyPlotData& data, int width, int height)
{
    std::vector<PlotPrimitive> plot;
    // The wide lower margin holds the axis labels and the legend.
    const double left = 70, right = width - 20.0, top = 40, bottom = height - 130.0;
    // The engine's hazard is in years of age; the conversion moves its start to 15 by scaling B
    // with exp(15 C).
    const MortalityModel archaeological = GompertzMakehamFromHazard(
        ArcheologicalHazardParams[2], ArcheologicalHazardParams[3], ArcheologicalHazardParams[4]);
    const MortalityModel forensic = GompertzMakehamFromHazard(
        ForensicHazardParams[2], ForensicHazardParams[3], ForensicHazardParams[4]);

    // The curves as densities per year on the grid.
    std::vector<double> fitted(DemographyGridPoints), arch(DemographyGridPoints),
        fore(DemographyGridPoints), posterior(DemographyGridPoints, 0.0);
    double top_y = 0;
    for (int j = 0; j < DemographyGridPoints; ++j) {
        const double a = DemographyGridAge(j);
        fitted[j] = data.Fitted.Density(a);
        arch[j] = archaeological.Density(a);
        fore[j] = forensic.Density(a);
        // Summed probabilities become a density per skeleton: 0.5 in an inner cell over 20
        // skeletons is 0.5 / 0.25 / 20 = 0.1. PosteriorSum and Band, when given, need one entry
        // per grid point.
        if (!data.PosteriorSum.empty() && data.Skeletons > 0)
            posterior[j] = data.PosteriorSum[j] / cellWidth(j) / data.Skeletons;
        top_y = std::max({top_y, fitted[j], arch[j], fore[j], posterior[j]});
        if (!data.Band.empty())
            top_y = std::max(top_y, data.Band[j].High);
    }
    // A round step for the density axis.
    double step = 0.005;
    // Takes the smallest step that needs no more than 8 intervals: a peak of 0.032 gives 0.005, as
    // 0.032 / 0.002 is 16, and an axis up to 0.035.
    for (double s : {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1})
        if (top_y / s <= 8) {
            step = s;
            break;
        }
    // At least one step, so that all-zero curves do not make py divide by 0.
    const double yMax = std::max(step, std::ceil(top_y / step) * step);
    auto px = [&](double age) { return left + (age - 15.0) / 95.0 * (right - left); };
    // y grows downwards: density 0 lies on bottom and yMax on top.
    auto py = [&](double d) { return bottom - d / yMax * (bottom - top); };
    auto line = [&](double x1, double y1, double x2, double y2, std::uint32_t c, double w) {
        AddPlotLine(plot, x1, y1, x2, y2, c, w);
    };
    auto text = [&](double x, double y, const std::string& s, int anchor, bool vertical) {
        AddPlotText(plot, x, y, s, anchor, vertical);
    };
    auto curve = [&](const std::vector<double>& v, std::uint32_t c, double w) {
        for (int j = 1; j < DemographyGridPoints; ++j)
            line(px(DemographyGridAge(j - 1)), py(v[j - 1]), px(DemographyGridAge(j)), py(v[j]), c,
                 w);
    };

    const int decimals = step < 0.01 ? 3 : 2;
    for (int a = 20; a <= 110; a += 10) {
        line(px(a), top, px(a), bottom, 0xe0e0e0, 1);
        text(px(a), bottom + 16, std::to_string(a), 0, false);
    }
    // Half a step of slack keeps the top line when the repeated additions round slightly above
    // yMax.
    for (double d = 0; d <= yMax + step / 2; d += step) {
        line(left, py(d), right, py(d), 0xe0e0e0, 1);
        text(left - 6, py(d) + 4, number(d, decimals), 1, false);
    }
    // The band first, as thin vertical strokes, under every curve.
    if (!data.Band.empty())
        for (int j = 0; j < DemographyGridPoints; ++j)
            line(px(DemographyGridAge(j)), py(data.Band[j].Low), px(DemographyGridAge(j)),
                 py(data.Band[j].High), 0xc6d9f0, 2.2);
    line(left, bottom, right, bottom, 0x000000, 1);
    line(left, top, left, bottom, 0x000000, 1);
    text((left + right) / 2, bottom + 36, "age at death (years)", 0, false);
    text(18, (top + bottom) / 2, "density of age at death (per year)", 0, true);
    text((left + right) / 2, 24,
         "Age-at-death distribution, " + MortalityName(data.Fitted.Kind) + ", n = " +
             std::to_string(data.Skeletons),
         0, false);
    curve(arch, 0x9a6b2f, 1.2);
    curve(fore, 0x2e8b57, 1.2);
    if (!data.PosteriorSum.empty())
        curve(posterior, 0xe07b00, 1.6);
    curve(fitted, 0x1f4e99, 2.2);

    // Legend below the axis label.
    struct Entry {
        std::uint32_t Colour;
        double Width;
        std::string Label;
    };
    std::vector<Entry> legend = {
        {0x1f4e99, 2.2, "fitted " + MortalityName(data.Fitted.Kind) + " density"}};
    if (!data.Band.empty())
        legend.push_back({0xc6d9f0, 8, "95 % band of the fitted density (" + data.BandSource + ")"});
    if (!data.PosteriorSum.empty())
        legend.push_back({0xe07b00, 1.6, "sum of the individual posteriors / n"});
    legend.push_back({0x9a6b2f, 1.2, "archaeological model (fixed Gompertz-Makeham)"});
    legend.push_back({0x2e8b57, 1.2, "forensic model (fixed Gompertz-Makeham)"});
    for (std::size_t i = 0; i < legend.size(); ++i) {
        // Two columns filled row by row. With all five entries the last is i = 4, in the third row
        // at bottom + 102, inside the lower margin of 130.
        const double col = i % 2 == 0 ? left : (left + right) / 2;
        const double y = bottom + 62 + 20.0 * double(i / 2);
        line(col, y - 4, col + 30, y - 4, legend[i].Colour, legend[i].Width);
        text(col + 38, y, legend[i].Label, -1, false);
    }
    return plot;
}

} // namespace vetra

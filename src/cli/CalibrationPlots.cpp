/*
 * Turns calibration and demography results into plot descriptions: estimated against true age,
 * coverage and error by age class, density, hazard and survivorship curves, and a comparison of
 * groups. A builder starts from the shared frame, picks a value axis that is either fixed or
 * fitted to the data, then appends strokes and filled areas in axis units, with legend entries
 * that repeat the colours by hand. The order of appending matters, because later strokes are meant
 * to lie over earlier ones. The builders keep no state between calls and write nothing themselves;
 * WriteFigure hands a finished description to the plot writer.
 */
#include "CalibrationPlots.h"

#include "PlotFile.h"
#include "TransitionsAnalyse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vetra
{

namespace
{

QColor rgb(std::uint32_t c)
{
    // fromRgb ignores the alpha bits and makes the colour opaque, so the constants can be plain
    // 0xRRGGBB. That is why strokes store rgb(c).rgb() and not c itself, whose alpha would be
    // zero.
    return QColor::fromRgb(QRgb(c));
}

// Ages from 15 to 110 with a number every 10 years.
PlotAxis ageAxis()
{
    PlotAxis a;
    a.Min = MinAge;
    // Size is the length of the axis and not its upper end: 110 - 15 = 95.
    a.Size = MaxAge - MinAge;
    a.Decimals = 0;
    a.Step = 10;
    return a;
}

// The figures' common frame: white plot area, light grid lines, 12-pixel text.
PlotFigure figure(QSize size)
{
    PlotFigure f;
    f.Size = size;
    f.Scene.GridColor = Qt::white;
    f.Scene.Options = mgWeb;
    f.Scene.X = ageAxis();
    f.Document.Font = QFont(QStringLiteral("Liberation Sans"));
    f.Document.Font.setPointSizeF(9);
    f.Document.WebColor = rgb(0xe0e0e0);
    return f;
}

// Points are in axis units, not pixels. The builders also pass a list of one point, to mark a
// single estimate.
void addLine(PlotScene& scene, std::uint32_t colour, qreal width, std::vector<QPointF> points)
{
    scene.Strokes.push_back({rgb(colour).rgb(), Qt::SolidLine, width, std::move(points)});
}

// Width in years of cell j of the demography grid. The points are a quarter of a year apart and
// the two end points own half a cell each. Dividing a cell's mass by it gives a density: 0.01 is
// 0.04 per year in an inner cell and 0.08 in an end cell.
double cellWidth(int j)
{
    return (j == 0 || j == DemographyGridPoints - 1) ? 0.125 : 0.25;
}

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

PlotFigure ValidationFigure(const ValidationResult& result)
{
    PlotFigure f = figure(QSize(800, 800));
    // The same range as the X axis, so that in the square figure an estimate equal to the true age
    // falls on the diagonal.
    f.Scene.Y = ageAxis();
    // The first class entry stands for the whole sample in the title. Without classes a default
    // summary is used; as that branch is a temporary, the conditional yields a copy, which the
    // reference keeps alive to the end of the function.
    const AccuracySummary& all =
        result.Classes.empty() ? AccuracySummary() : result.Classes[0].Combined;
    char coverage[32];
    std::snprintf(coverage, sizeof coverage, "%.1f", 100 * all.Coverage);
    // arg() replaces a per cent sign only where a place number follows, so the signs in "95 %
    // limits" and "%2 % of" stay as text.
    f.Document.Title = QStringLiteral("Combined estimate and 95 % limits, n = %1, %2 % of ages "
                                      "inside the limits")
                           .arg(all.N)
                           .arg(QLatin1String(coverage));
    f.Document.AxisTitleX = QStringLiteral("true age (years)");
    f.Document.AxisTitleY = QStringLiteral("estimated age (years)");
    // Limits, then estimates on top, then the identity line over everything.
    for (const ValidationCase& c : result.Cases)
        addLine(f.Scene, 0xa8c4e0, 1, {QPointF(c.Age, c.CILow), QPointF(c.Age, c.CIHigh)});
    // A second loop and not a second stroke in the first one: otherwise the limits of a later case
    // could cover the estimate of an earlier one at a similar age.
    for (const ValidationCase& c : result.Cases)
        addLine(f.Scene, 0x1f4e99, 1.8, {QPointF(c.Age, c.MLA)});
    addLine(f.Scene, 0xc00000, 1.5, {QPointF(MinAge, MinAge), QPointF(MaxAge, MaxAge)});
    f.Document.Legend = {
        {QStringLiteral("combined estimate"), rgb(0x1f4e99), Qt::SolidLine, 3.6},
        {QStringLiteral("95 % limits"), rgb(0xa8c4e0), Qt::SolidLine, 1},
        {QStringLiteral("estimate = true age"), rgb(0xc00000), Qt::SolidLine, 1.5}};
    return f;
}

PlotFigure HeldOutFigure(const CrossValidationResult& result)
{
    // Cases of later repeats and cases without an estimate are left out, so n in the title counts
    // the estimated cases of the first repeat. The classes have to be summarised again from this
    // selection, because ValidationFigure takes n and the coverage from them.
    ValidationResult firstRepeat;
    for (const HeldOutEstimate& e : result.Estimates)
        if (e.Repeat == 0 && e.Estimated)
            firstRepeat.Cases.push_back(e.Case);
    firstRepeat.Classes = SummariseCases(firstRepeat.Cases);
    PlotFigure f = ValidationFigure(firstRepeat);
    // Lowers the first letter of the title to join it on: "Combined estimate ..." becomes
    // "Held-out combined estimate ...". The title must not be empty here, and ValidationFigure
    // sets it in every case.
    f.Document.Title =
        QStringLiteral("Held-out ") + f.Document.Title.at(0).toLower() + f.Document.Title.mid(1);
    return f;
}

namespace
{

// The middle of an age class ("20-29" gives 25, "15-19" 17.5).
double classMiddle(const std::string& label)
{
    // The label must have the form low-high. atof stops at the dash, so "20-29" is read as 20 and
    // then 29; the 1 is added because the class lasts until the 30th birthday: (20 + 29 + 1) / 2 =
    // 25.
    const std::size_t dash = label.find('-');
    return (std::atof(label.c_str()) + std::atof(label.c_str() + dash + 1) + 1) / 2;
}

const std::uint32_t CombinedColour = 0x1f4e99;
const std::uint32_t CorrectedColour = 0xd2691e;

// Round limits and a step for values from low to high.
void fitAxis(PlotAxis& axis, double low, double high, double step)
{
    // Both ends move outwards to multiples of step: 72 to 100 in steps of 5 gives Min 70 and Size
    // 30.
    axis.Min = std::floor(low / step) * step;
    // At least one step long, so that equal limits, such as 100 and 100, do not give an axis of
    // length zero. The cast gives std::max two arguments of the same type.
    axis.Size = std::max(step, std::ceil(high / step) * step - static_cast<double>(axis.Min));
    axis.Step = step;
    axis.Decimals = 0;
}

} // namespace

namespace
{

// Both series point at the same groups and differ in the flag that figuresOf reads. They hold a
// pointer into result, which must therefore outlive them.
std::vector<ClassSeries> combinedAndCorrected(const CrossValidationResult& result)
{
    return {
        {QStringLiteral("combined estimate"), CombinedColour, 0xa8c4e0, &result.Figures, false},
        {QStringLiteral("corrected estimate"), CorrectedColour, 0xf3c9a8, &result.Figures, true}};
}

// Where series j of count stands beside its class's middle (years).
double besideMiddle(std::size_t j, std::size_t count)
{
    // Two series stand 1.2 years to the left and right of the middle, a single one on it. More
    // series share 8 years: four are 2 years apart, at -3, -1, 1 and 3, so none is 4 years or more
    // from the middle.
    const double step = count <= 2 ? 2.4 : 8.0 / static_cast<double>(count);
    return (static_cast<double>(j) - (static_cast<double>(count) - 1) / 2) * step;
}

const EstimateFigures& figuresOf(const FigureGroup& g, const ClassSeries& s)
{
    return s.Corrected ? g.Corrected : g.Combined;
}

} // namespace

PlotFigure CoverageByClassFigure(const std::vector<ClassSeries>& series)
{
    PlotFigure f = figure(QSize(900, 560));
    // The axis reaches from 80 to 100 unless an interval goes lower: a lower limit of 72.3 %
    // starts it at 70. Classes without cases have no say in it.
    double lowest = 80;
    for (const ClassSeries& s : series)
        for (const FigureGroup& g : *s.Groups)
            if (g.Kind == "age class" && figuresOf(g, s).Summary.N > 0)
                lowest = std::min(lowest, 100 * figuresOf(g, s).CoverageLow);
    fitAxis(f.Scene.Y, lowest, 100, 5);
    f.Document.Title = QStringLiteral("Known ages inside the 95 % limits by age class, with "
                                      "Wilson 95 % intervals");
    f.Document.AxisTitleX = QStringLiteral("known age (years)");
    f.Document.AxisTitleY = QStringLiteral("inside the 95 % limits (%)");
    for (std::size_t j = 0; j < series.size(); ++j)
        for (const FigureGroup& g : *series[j].Groups) {
            const EstimateFigures& e = figuresOf(g, series[j]);
            if (g.Kind != "age class" || e.Summary.N == 0)
                continue;
            const double at = classMiddle(g.Label) + besideMiddle(j, series.size());
            // The interval goes in before the estimate, which is then drawn on top of it as a
            // single point.
            addLine(f.Scene, series[j].Band, 5,
                    {QPointF(at, 100 * e.CoverageLow), QPointF(at, 100 * e.CoverageHigh)});
            addLine(f.Scene, series[j].Colour, 4.5, {QPointF(at, 100 * e.Summary.Coverage)});
        }
    f.Scene.Strokes.push_back(
        {rgb(0xc00000).rgb(), Qt::DashLine, 1.2, {QPointF(MinAge, 95), QPointF(MaxAge, 95)}});
    for (const ClassSeries& s : series)
        f.Document.Legend.push_back({s.Label, rgb(s.Colour), Qt::SolidLine, 6});
    // Each series draws its intervals in its own band colour; the legend shows that of the first
    // one as the example. The list of series must therefore hold at least one.
    f.Document.Legend.push_back(
        {QStringLiteral("Wilson 95 % interval"), rgb(series.front().Band), Qt::SolidLine, 5});
    f.Document.Legend.push_back({QStringLiteral("95 %"), rgb(0xc00000), Qt::DashLine, 1.2});
    return f;
}

PlotFigure CoverageByClassFigure(const CrossValidationResult& result)
{
    return CoverageByClassFigure(combinedAndCorrected(result));
}

PlotFigure ErrorByClassFigure(const std::vector<ClassSeries>& series)
{
    PlotFigure f = figure(QSize(900, 560));
    // The axis shows at least 5 years either way, however small the errors are.
    double reach = 5;
    // The mean squared error is the squared bias plus the variance, so an Rmse of 5 with a Bias of
    // 3 gives a standard deviation of 4. Rounding can push the difference just below zero when
    // nearly all the error is bias; max keeps the root from becoming NaN.
    const auto sd = [](const AccuracySummary& s) {
        return std::sqrt(std::max(0.0, s.Rmse * s.Rmse - s.Bias * s.Bias));
    };
    for (const ClassSeries& s : series)
        for (const FigureGroup& g : *s.Groups)
            if (g.Kind == "age class") {
                const AccuracySummary& a = figuresOf(g, s).Summary;
                reach = std::max(reach, std::abs(a.Bias) + sd(a));
            }
    // Symmetric limits keep zero error in the middle: a reach of 12.4 gives -15 to 15 in steps of
    // 5, a reach of 23 gives -30 to 30 in steps of 10.
    fitAxis(f.Scene.Y, -reach, reach, reach > 20 ? 10 : 5);
    f.Document.Title = QStringLiteral("Error (estimate - known age) by age class: mean and one "
                                      "standard deviation either side");
    f.Document.AxisTitleX = QStringLiteral("known age (years)");
    f.Document.AxisTitleY = QStringLiteral("error (years)");
    // Added before the series, so that their bars and points lie over the zero line.
    addLine(f.Scene, 0x808080, 1.2, {QPointF(MinAge, 0), QPointF(MaxAge, 0)});
    for (std::size_t j = 0; j < series.size(); ++j)
        for (const FigureGroup& g : *series[j].Groups) {
            const AccuracySummary& s = figuresOf(g, series[j]).Summary;
            if (g.Kind != "age class" || s.N == 0)
                continue;
            const double at = classMiddle(g.Label) + besideMiddle(j, series.size());
            addLine(f.Scene, series[j].Colour, 2,
                    {QPointF(at, s.Bias - sd(s)), QPointF(at, s.Bias + sd(s))});
            addLine(f.Scene, series[j].Colour, 4.5, {QPointF(at, s.Bias)});
        }
    for (const ClassSeries& s : series)
        f.Document.Legend.push_back({s.Label, rgb(s.Colour), Qt::SolidLine, 6});
    return f;
}

PlotFigure ErrorByClassFigure(const CrossValidationResult& result)
{
    return ErrorByClassFigure(combinedAndCorrected(result));
}

namespace
{

const std::uint32_t FittedColour = 0x1f4e99;
const std::uint32_t BandColour = 0xc6d9f0;
const std::uint32_t ArchaeologicalColour = 0x9a6b2f;
const std::uint32_t ForensicColour = 0x2e8b57;
const std::uint32_t PosteriorColour = 0xe07b00;
const std::uint32_t NonParametricColour = 0x7a1fa2;

// The engine's fixed hazards as models from 15 on.
MortalityModel archaeologicalModel()
{
    // The model takes entries 2 to 4 of the engine's array, in this order. forensicModel reads the
    // same places of its own array, so a change of that layout concerns both.
    return GompertzMakehamFromHazard(ArcheologicalHazardParams[2], ArcheologicalHazardParams[3],
                                     ArcheologicalHazardParams[4]);
}

MortalityModel forensicModel()
{
    return GompertzMakehamFromHazard(ForensicHazardParams[2], ForensicHazardParams[3],
                                     ForensicHazardParams[4]);
}

// The ages set the number of points, so v needs a value for each of them.
void addCurve(PlotScene& scene, const std::vector<double>& ages, const std::vector<double>& v,
              std::uint32_t colour, qreal width)
{
    std::vector<QPointF> points;
    for (std::size_t j = 0; j < ages.size(); ++j)
        points.emplace_back(ages[j], v[j]);
    addLine(scene, colour, width, std::move(points));
}

// A band as one filled polygon: along its upper edge, back along the lower.
void addBand(PlotScene& scene, const std::vector<double>& ages, const std::vector<Interval>& band)
{
    // An empty band means that the fit has none; fittedWithModels then leaves out its legend entry
    // as well. A band that is not empty needs one interval for each age.
    if (band.empty())
        return;
    TPlotArea area{rgb(BandColour).rgb(), {}};
    for (std::size_t j = 0; j < ages.size(); ++j)
        area.Points.emplace_back(ages[j], band[j].High);
    // The test comes before the decrement, so the unsigned index runs from the last age down to 0
    // without wrapping. Three ages give High 0, 1, 2 and then Low 2, 1, 0, an outline that does
    // not cross itself.
    for (std::size_t j = ages.size(); j-- > 0;)
        area.Points.emplace_back(ages[j], band[j].Low);
    scene.Areas.push_back(std::move(area));
}

// The band and the fixed models with the legend entries of the fitted curve,
// its band and the models; the caller draws the fitted curve last, over them.
void fittedWithModels(PlotFigure& f, const DemographyPlotData& data, MortalityFunction function,
                      const std::vector<Interval>& band, const QString& fittedLabel)
{
    const std::vector<double>& ages = data.Curves.Ages;
    addBand(f.Scene, ages, band);
    addCurve(f.Scene, ages, MortalityFunctionValues(archaeologicalModel(), function, ages),
             ArchaeologicalColour, 1.2);
    addCurve(f.Scene, ages, MortalityFunctionValues(forensicModel(), function, ages),
             ForensicColour, 1.2);
    auto& legend = f.Document.Legend;
    // The order of the entries is relied on: DemographyFigure inserts its own after the first one,
    // or after the first two when there is a band.
    legend.push_back({fittedLabel, rgb(FittedColour), Qt::SolidLine, 2.2});
    if (!band.empty())
        legend.push_back({QStringLiteral("95 % band (%1)").arg(text(data.Curves.BandSource)),
                          rgb(BandColour), Qt::SolidLine, 8});
    legend.push_back({QStringLiteral("archaeological model (fixed Gompertz-Makeham)"),
                      rgb(ArchaeologicalColour), Qt::SolidLine, 1.2});
    legend.push_back({QStringLiteral("forensic model (fixed Gompertz-Makeham)"),
                      rgb(ForensicColour), Qt::SolidLine, 1.2});
}

// What the title says of the fit.
// A density axis from 0 to at least top, in a round step (at most 8 of them).
void densityAxis(PlotAxis& axis, double top)
{
    // The first step that fits is taken: for a top of 0.034, 0.001 and 0.002 would need 34 and 17
    // steps, while 0.005 needs 6.8, so the axis ends at 7 steps, or 0.035.
    double step = 0.005;
    for (double s : {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1})
        if (top / s <= 8) {
            step = s;
            break;
        }
    axis.Min = 0;
    // A top of 0 would make an axis without length; it gets one step instead.
    axis.Size = std::max(step, std::ceil(top / step) * step);
    axis.Step = step;
    // Steps below 0.01, such as 0.005, need a third decimal to keep neighbouring numbers apart.
    axis.Decimals = step < 0.01 ? 3 : 2;
}

QString fitCaption(const DemographyPlotData& data)
{
    return QStringLiteral("%1, n = %2")
        .arg(text(MortalityName(data.Fitted.Kind)))
        .arg(data.Skeletons);
}

} // namespace

PlotFigure DemographyFigure(const DemographyPlotData& data)
{
    PlotFigure f = figure(QSize(900, 640));
    const std::vector<double>& ages = data.Curves.Ages;
    const std::vector<double>& fitted = data.Curves.Density;
    const std::vector<Interval>& band = data.Curves.DensityBand;
    // The two fixed models are evaluated here for the height of the axis; fittedWithModels
    // evaluates them again to draw them.
    const std::vector<double> arch =
        MortalityFunctionValues(archaeologicalModel(), MortalityFunction::Density, ages);
    const std::vector<double> fore =
        MortalityFunctionValues(forensicModel(), MortalityFunction::Density, ages);
    // The posteriors' sum as a density per year and skeleton (on the grid).
    std::vector<double> posterior, nonParametric;
    // The sum holds mass per grid cell over all skeletons, so 0.5 in an inner cell for 50
    // skeletons is 0.5 / 0.25 / 50 = 0.04 per year. With no sum or no skeletons the vector stays
    // empty, and the curve and its legend entry are left out below.
    if (!data.PosteriorSum.empty() && data.Skeletons > 0)
        for (int j = 0; j < DemographyGridPoints; ++j)
            posterior.push_back(data.PosteriorSum[j] / cellWidth(j) / data.Skeletons);
    // Divided by the cell width alone: unlike the posteriors' sum, these values are not divided by
    // the number of skeletons.
    for (std::size_t j = 0; j < data.NonParametric.size(); ++j)
        nonParametric.push_back(data.NonParametric[j] / cellWidth(int(j)));
    double topY = 0;
    for (std::size_t j = 0; j < ages.size(); ++j)
        topY = std::max({topY, fitted[j], arch[j], fore[j]});
    for (const std::vector<double>* v : {&posterior, &nonParametric})
        for (double y : *v)
            topY = std::max(topY, y);
    // A band that runs far out (where the sample says little) is cut by the
    // frame rather than squeezing the curves.
    const double curvesTop = topY;
    // The limit uses the height of the curves saved before this loop, so it does not grow as topY
    // does. Curves up to 0.04 let the band raise the top to 0.05 at most.
    for (const Interval& i : band)
        topY = std::max(topY, std::min(i.High, 1.25 * curvesTop));
    densityAxis(f.Scene.Y, topY);

    f.Document.Title = QStringLiteral("Age-at-death distribution, %1").arg(fitCaption(data));
    f.Document.AxisTitleX = QStringLiteral("age at death (years)");
    f.Document.AxisTitleY = QStringLiteral("density of age at death (per year)");

    QString fittedLabel =
        QStringLiteral("fitted %1 density").arg(text(MortalityName(data.Fitted.Kind)));
    if (!data.LifeExpectancyNote.empty())
        fittedLabel += QStringLiteral(", e15 %1 years, %2")
                           .arg(data.Fitted.LifeExpectancyAt15(), 0, 'f', 2)
                           .arg(text(data.LifeExpectancyNote));
    fittedWithModels(f, data, MortalityFunction::Density, band, fittedLabel);
    // The posteriors and the non-parametric estimate belong to the grid's ages, while the fitted
    // curve and the models are drawn over the ages that came with the curves.
    std::vector<double> gridAges;
    for (int j = 0; j < DemographyGridPoints; ++j)
        gridAges.push_back(DemographyGridAge(j));
    // After the fitted curve and its band in the legend.
    auto next = f.Document.Legend.begin() + (band.empty() ? 1 : 2);
    if (!posterior.empty()) {
        addCurve(f.Scene, gridAges, posterior, PosteriorColour, 1.6);
        // Inserting can invalidate the old iterator, so the next place is counted from the
        // returned one. The non-parametric entry then follows this one.
        next =
            f.Document.Legend.insert(next, {QStringLiteral("sum of the individual posteriors / n"),
                                            rgb(PosteriorColour), Qt::SolidLine, 1.6}) +
            1;
    }
    // Built by hand because addCurve draws solid lines; the points are appended to the stroke just
    // added.
    if (!nonParametric.empty()) {
        f.Scene.Strokes.push_back({rgb(NonParametricColour).rgb(), Qt::DashLine, 1.8, {}});
        for (int j = 0; j < DemographyGridPoints; ++j)
            f.Scene.Strokes.back().Points.emplace_back(gridAges[std::size_t(j)],
                                                       nonParametric[std::size_t(j)]);
        f.Document.Legend.insert(next, {QStringLiteral("non-parametric estimate (EM, smoothed)"),
                                        rgb(NonParametricColour), Qt::DashLine, 1.8});
    }
    addCurve(f.Scene, ages, fitted, FittedColour, 2.2);
    return f;
}

PlotFigure HazardFigure(const DemographyPlotData& data)
{
    PlotFigure f = figure(QSize(900, 640));
    const std::vector<double>& ages = data.Curves.Ages;
    const std::vector<double>& fitted = data.Curves.Hazard;
    const std::vector<Interval>& band = data.Curves.HazardBand;
    // Whole decades around everything drawn.
    double low = 1, high = 0;
    // Zero, negative and infinite values and NaN have no place on a logarithmic axis and would
    // spoil its limits, so they are passed over.
    const auto take = [&](double v) {
        if (v > 0 && std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    };
    for (const MortalityModel& m : {archaeologicalModel(), forensicModel()})
        for (double v : MortalityFunctionValues(m, MortalityFunction::Hazard, ages))
            take(v);
    for (double v : fitted)
        take(v);
    // The band within a decade of the curves; the frame cuts the rest.
    const double curvesLow = low, curvesHigh = high;
    // The limits come from the curves as they were before the band: with curves from 0.002 to 0.6
    // the band can widen the range to 0.0002 and 6 at most. A lower bound of 0 counts as a tenth
    // of the lowest curve value.
    for (const Interval& i : band) {
        take(std::max(i.Low, curvesLow / 10));
        take(std::min(i.High, curvesHigh * 10));
    }
    // Below 1e-4 a year the hazard means nothing for a cemetery; the band may
    // run further out of the picture.
    const double first = std::floor(std::log10(std::max(low, 1e-4)));
    // At least one decade above first, so that the axis has a length. Values from 0.003 to 0.6
    // give exponents -3 and 0, an axis from 0.001 to 1. The 1e-4 also keeps log10 from a high
    // still at 0.
    const double last = std::max(first + 1, std::ceil(std::log10(std::max(high, 1e-4))));
    f.Scene.Y.Log = true;
    f.Scene.Y.LogBase = 10;
    f.Scene.Y.Parts = 1;
    f.Scene.Y.Min = std::pow(10.0L, first);
    // Size stays a difference in plain units on a logarithmic axis too: 1 - 0.001 = 0.999 and not
    // 3 decades. It reads Min, which must be set before it.
    f.Scene.Y.Size = std::pow(10.0L, last) - f.Scene.Y.Min;
    f.Scene.Y.PlainDecades = true;

    f.Document.Title = QStringLiteral("Hazard of death h(a), %1").arg(fitCaption(data));
    f.Document.AxisTitleX = QStringLiteral("age (years)");
    f.Document.AxisTitleY = QStringLiteral("hazard h(a), deaths per person-year (log scale)");
    QString fittedLabel =
        QStringLiteral("fitted %1 hazard").arg(text(MortalityName(data.Fitted.Kind)));
    if (data.Fitted.Growth != 0.0)
        fittedLabel += QStringLiteral(", the cohorts' own");
    fittedWithModels(f, data, MortalityFunction::Hazard, band, fittedLabel);
    addCurve(f.Scene, ages, fitted, FittedColour, 2.2);
    return f;
}

PlotFigure SurvivorshipFigure(const DemographyPlotData& data)
{
    PlotFigure f = figure(QSize(900, 640));
    // A share lies between 0 and 1, so this axis is fixed and the data are not searched for
    // limits.
    f.Scene.Y.Min = 0;
    f.Scene.Y.Size = 1;
    f.Scene.Y.Step = 0.1;
    f.Scene.Y.Decimals = 1;
    f.Document.Title = QStringLiteral("Survivorship l(a) from 15, %1").arg(fitCaption(data));
    f.Document.AxisTitleX = QStringLiteral("age (years)");
    f.Document.AxisTitleY = QStringLiteral("l(a), share of those alive at 15 still alive");
    QString fittedLabel =
        QStringLiteral("fitted %1 survivorship").arg(text(MortalityName(data.Fitted.Kind)));
    if (data.Fitted.Growth != 0.0)
        fittedLabel += QStringLiteral(", the cohorts' own");
    fittedWithModels(f, data, MortalityFunction::Survival, data.Curves.SurvivalBand, fittedLabel);
    addCurve(f.Scene, data.Curves.Ages, data.Curves.Survival, FittedColour, 2.2);
    return f;
}

PlotFigure GroupsFigure(const GroupComparison& groups, const MortalityModel& pooled,
                        const std::string& by)
{
    PlotFigure f = figure(QSize(900, 640));
    const std::vector<double> ages = DemographyGridAges();
    const std::uint32_t colours[] = {0xc0392b, 0x1f77b4, 0x2ca02c, 0x9467bd, 0x8c564b, 0xe377c2};
    std::vector<std::vector<double>> densities;
    double topY = 0;
    int all = 0;
    for (const GroupFit& g : groups.Groups) {
        // Counted before the fit is looked at, so n for all includes the groups that could not be
        // fitted.
        all += g.Skeletons;
        // A group without a settled fit gets an empty vector, which keeps the densities at the
        // same index as their groups. The loop at the end takes empty as "not fitted".
        densities.push_back(
            g.Fit.Settled ? MortalityFunctionValues(g.Fit.Model, MortalityFunction::Density, ages)
                          : std::vector<double>());
    }
    const std::vector<double> together =
        MortalityFunctionValues(pooled, MortalityFunction::Density, ages);
    for (const std::vector<double>* v : {&together})
        for (double y : *v)
            topY = std::max(topY, y);
    for (const auto& d : densities)
        for (double y : d)
            topY = std::max(topY, y);
    densityAxis(f.Scene.Y, topY);
    QString test = QStringLiteral("no test: %1").arg(text(groups.Problem));
    if (groups.Tested) {
        char p[32];
        // A p of 0.00003 would print as 0.0000, so it is given as "p < 0.0001"; 0.0321 prints as
        // "p = 0.0321". The first format has no conversion, and printf ignores the surplus
        // argument.
        std::snprintf(p, sizeof p, groups.P < 1e-4 ? "p < 0.0001" : "p = %.4f", groups.P);
        test = QStringLiteral("one model for all: likelihood ratio %1 on %2 df, %3")
                   .arg(groups.Statistic, 0, 'f', 2)
                   .arg(groups.DegreesOfFreedom)
                   .arg(QLatin1String(p));
    }
    // One arg() call with three strings replaces the markers in a single pass, so a per cent sign
    // with a digit inside the grouping's name or the test's text is not taken for a marker.
    f.Document.Title = QStringLiteral("Age-at-death distribution by %1, %2; %3")
                           .arg(text(by).toLower(), text(MortalityName(groups.Kind)), test);
    f.Document.AxisTitleX = QStringLiteral("age at death (years)");
    f.Document.AxisTitleY = QStringLiteral("density of age at death (per year)");
    addCurve(f.Scene, ages, together, 0x404040, 1.6);
    // Changes the stroke that addCurve has just added, so nothing may be added between the two
    // lines.
    f.Scene.Strokes.back().PenStyle = Qt::DashLine;
    f.Document.Legend.push_back(
        {QStringLiteral("all, n = %1").arg(all), rgb(0x404040), Qt::DashLine, 1.6});
    for (std::size_t g = 0; g < groups.Groups.size(); ++g) {
        // The index of the group picks the colour, so a group that was not fitted still uses one
        // up. From the seventh group on the six colours repeat.
        const std::uint32_t colour = colours[g % std::size(colours)];
        const GroupFit& group = groups.Groups[g];
        if (!densities[g].empty())
            addCurve(f.Scene, ages, densities[g], colour, 2.2);
        f.Document.Legend.push_back(
            {QStringLiteral("%1, n = %2%3")
                 .arg(text(group.Group))
                 .arg(group.Skeletons)
                 .arg(densities[g].empty() ? QStringLiteral(" (not fitted)") : QString()),
             rgb(colour), Qt::SolidLine, 2.2});
    }
    return f;
}

void WriteFigure(const PlotFigure& figure, const QString& path)
{
    // The size the builder chose is passed on with the scene and the document. Inside this
    // function the parameter hides the helper of the same name.
    PlotFile::saveSized(figure.Scene, figure.Document, figure.Size, path);
}

} // namespace vetra

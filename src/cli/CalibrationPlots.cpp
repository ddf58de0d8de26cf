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
    return QColor::fromRgb(QRgb(c));
}

// Ages from 15 to 110 with a number every 10 years.
PlotAxis ageAxis()
{
    PlotAxis a;
    a.Min = MinAge;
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

void addLine(PlotScene& scene, std::uint32_t colour, qreal width, std::vector<QPointF> points)
{
    scene.Strokes.push_back({rgb(colour).rgb(), Qt::SolidLine, width, std::move(points)});
}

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
    f.Scene.Y = ageAxis();
    const AccuracySummary& all =
        result.Classes.empty() ? AccuracySummary() : result.Classes[0].Combined;
    char coverage[32];
    std::snprintf(coverage, sizeof coverage, "%.1f", 100 * all.Coverage);
    f.Document.Title = QStringLiteral("Combined estimate and 95 % limits, n = %1, %2 % of ages "
                                      "inside the limits")
                           .arg(all.N)
                           .arg(QLatin1String(coverage));
    f.Document.AxisTitleX = QStringLiteral("true age (years)");
    f.Document.AxisTitleY = QStringLiteral("estimated age (years)");
    // Limits, then estimates on top, then the identity line over everything.
    for (const ValidationCase& c : result.Cases)
        addLine(f.Scene, 0xa8c4e0, 1, {QPointF(c.Age, c.CILow), QPointF(c.Age, c.CIHigh)});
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
    ValidationResult firstRepeat;
    for (const HeldOutEstimate& e : result.Estimates)
        if (e.Repeat == 0 && e.Estimated)
            firstRepeat.Cases.push_back(e.Case);
    firstRepeat.Classes = SummariseCases(firstRepeat.Cases);
    PlotFigure f = ValidationFigure(firstRepeat);
    f.Document.Title =
        QStringLiteral("Held-out ") + f.Document.Title.at(0).toLower() + f.Document.Title.mid(1);
    return f;
}

namespace
{

// The middle of an age class ("20-29" gives 25, "15-19" 17.5).
double classMiddle(const std::string& label)
{
    const std::size_t dash = label.find('-');
    return (std::atof(label.c_str()) + std::atof(label.c_str() + dash + 1) + 1) / 2;
}

const std::uint32_t CombinedColour = 0x1f4e99;
const std::uint32_t CorrectedColour = 0xd2691e;

// Round limits and a step for values from low to high.
void fitAxis(PlotAxis& axis, double low, double high, double step)
{
    axis.Min = std::floor(low / step) * step;
    axis.Size = std::max(step, std::ceil(high / step) * step - static_cast<double>(axis.Min));
    axis.Step = step;
    axis.Decimals = 0;
}

} // namespace

namespace
{

std::vector<ClassSeries> combinedAndCorrected(const CrossValidationResult& result)
{
    return {
        {QStringLiteral("combined estimate"), CombinedColour, 0xa8c4e0, &result.Figures, false},
        {QStringLiteral("corrected estimate"), CorrectedColour, 0xf3c9a8, &result.Figures, true}};
}

// Where series j of count stands beside its class's middle (years).
double besideMiddle(std::size_t j, std::size_t count)
{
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
            addLine(f.Scene, series[j].Band, 5,
                    {QPointF(at, 100 * e.CoverageLow), QPointF(at, 100 * e.CoverageHigh)});
            addLine(f.Scene, series[j].Colour, 4.5, {QPointF(at, 100 * e.Summary.Coverage)});
        }
    f.Scene.Strokes.push_back(
        {rgb(0xc00000).rgb(), Qt::DashLine, 1.2, {QPointF(MinAge, 95), QPointF(MaxAge, 95)}});
    for (const ClassSeries& s : series)
        f.Document.Legend.push_back({s.Label, rgb(s.Colour), Qt::SolidLine, 6});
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
    double reach = 5;
    const auto sd = [](const AccuracySummary& s) {
        return std::sqrt(std::max(0.0, s.Rmse * s.Rmse - s.Bias * s.Bias));
    };
    for (const ClassSeries& s : series)
        for (const FigureGroup& g : *s.Groups)
            if (g.Kind == "age class") {
                const AccuracySummary& a = figuresOf(g, s).Summary;
                reach = std::max(reach, std::abs(a.Bias) + sd(a));
            }
    fitAxis(f.Scene.Y, -reach, reach, reach > 20 ? 10 : 5);
    f.Document.Title = QStringLiteral("Error (estimate - known age) by age class: mean and one "
                                      "standard deviation either side");
    f.Document.AxisTitleX = QStringLiteral("known age (years)");
    f.Document.AxisTitleY = QStringLiteral("error (years)");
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

PlotFigure DemographyFigure(const DemographyPlotData& data)
{
    PlotFigure f = figure(QSize(900, 640));
    const MortalityModel archaeological = GompertzMakehamFromHazard(
        ArcheologicalHazardParams[2], ArcheologicalHazardParams[3], ArcheologicalHazardParams[4]);
    const MortalityModel forensic = GompertzMakehamFromHazard(
        ForensicHazardParams[2], ForensicHazardParams[3], ForensicHazardParams[4]);

    // The curves as densities per year on the grid.
    std::vector<double> fitted(DemographyGridPoints), arch(DemographyGridPoints),
        fore(DemographyGridPoints), posterior(DemographyGridPoints, 0.0);
    double topY = 0;
    for (int j = 0; j < DemographyGridPoints; ++j) {
        const double a = DemographyGridAge(j);
        fitted[j] = data.Fitted.Density(a);
        arch[j] = archaeological.Density(a);
        fore[j] = forensic.Density(a);
        if (!data.PosteriorSum.empty() && data.Skeletons > 0)
            posterior[j] = data.PosteriorSum[j] / cellWidth(j) / data.Skeletons;
        topY = std::max({topY, fitted[j], arch[j], fore[j], posterior[j]});
        if (!data.Band.empty())
            topY = std::max(topY, data.Band[j].High);
    }
    // A round step for the density axis.
    double step = 0.005;
    for (double s : {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1})
        if (topY / s <= 8) {
            step = s;
            break;
        }
    f.Scene.Y.Min = 0;
    f.Scene.Y.Size = std::max(step, std::ceil(topY / step) * step);
    f.Scene.Y.Step = step;
    f.Scene.Y.Decimals = step < 0.01 ? 3 : 2;

    const QString model = text(MortalityName(data.Fitted.Kind));
    f.Document.Title =
        QStringLiteral("Age-at-death distribution, %1, n = %2").arg(model).arg(data.Skeletons);
    f.Document.AxisTitleX = QStringLiteral("age at death (years)");
    f.Document.AxisTitleY = QStringLiteral("density of age at death (per year)");

    const auto curve = [&](const std::vector<double>& v, std::uint32_t colour, qreal width) {
        std::vector<QPointF> points;
        for (int j = 0; j < DemographyGridPoints; ++j)
            points.emplace_back(DemographyGridAge(j), v[j]);
        addLine(f.Scene, colour, width, std::move(points));
    };
    // The band first, as thin vertical strokes, under every curve.
    if (!data.Band.empty())
        for (int j = 0; j < DemographyGridPoints; ++j)
            addLine(f.Scene, 0xc6d9f0, 2.2,
                    {QPointF(DemographyGridAge(j), data.Band[j].Low),
                     QPointF(DemographyGridAge(j), data.Band[j].High)});
    curve(arch, 0x9a6b2f, 1.2);
    curve(fore, 0x2e8b57, 1.2);
    if (!data.PosteriorSum.empty())
        curve(posterior, 0xe07b00, 1.6);
    curve(fitted, 0x1f4e99, 2.2);

    auto& legend = f.Document.Legend;
    QString fittedLabel = QStringLiteral("fitted %1 density").arg(model);
    if (!data.LifeExpectancyNote.empty())
        fittedLabel += QStringLiteral(", e15 %1 years, %2")
                           .arg(data.Fitted.LifeExpectancyAt15(), 0, 'f', 2)
                           .arg(text(data.LifeExpectancyNote));
    legend.push_back({fittedLabel, rgb(0x1f4e99), Qt::SolidLine, 2.2});
    if (!data.Band.empty())
        legend.push_back(
            {QStringLiteral("95 % band of the fitted density (%1)").arg(text(data.BandSource)),
             rgb(0xc6d9f0), Qt::SolidLine, 8});
    if (!data.PosteriorSum.empty())
        legend.push_back({QStringLiteral("sum of the individual posteriors / n"), rgb(0xe07b00),
                          Qt::SolidLine, 1.6});
    legend.push_back({QStringLiteral("archaeological model (fixed Gompertz-Makeham)"),
                      rgb(0x9a6b2f), Qt::SolidLine, 1.2});
    legend.push_back({QStringLiteral("forensic model (fixed Gompertz-Makeham)"), rgb(0x2e8b57),
                      Qt::SolidLine, 1.2});
    return f;
}

void WriteFigure(const PlotFigure& figure, const QString& path)
{
    PlotFile::saveSized(figure.Scene, figure.Document, figure.Size, path);
}

} // namespace vetra

#include "CalibrationPlots.h"

#include "PlotFile.h"
#include "TransitionsAnalyse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vetra {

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
    legend.push_back(
        {QStringLiteral("fitted %1 density").arg(model), rgb(0x1f4e99), Qt::SolidLine, 2.2});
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

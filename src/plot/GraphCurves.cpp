/*
 * Turns an analysis into points on a plot scene, using one fixed table of curve styles.
 * drawAnalysis adds the level lines, then the curves of the complexes, then the two overall
 * curves; each one looks up its pen by CurveRole and feeds its points through that pen into the
 * scene.
 */
#include "GraphCurves.h"

#include "PlotScene.h"
#include "TransitionsAnalyse.h"

namespace vetra
{

namespace GraphCurves
{

// Indexed by CurveRole without a bounds check, so rows must keep the enum's order: Pub is row 0,
// AllCor95 row 6, Level95 row 7.
const std::vector<CurveStyle>& curveStyles()
{
    static const std::vector<CurveStyle> curves = {
        {"pubisCurve", Fuchsia, Qt::SolidLine, 2},
        {"auricularCurve", Teal, Qt::SolidLine, 2},
        {"suturesCurve", Qt::red, Qt::SolidLine, 2},
        {"allCurve", Qt::black, Qt::SolidLine, 2},
        {"correctedCurve", Qt::blue, Qt::SolidLine, 2},
        {"allLevelCurve", Gray, Qt::DotLine, 1},
        {"correctedLevelCurve", Qt::blue, Qt::DotLine, 1},
        // Dark enough to show on the light plot, on screen and in files.
        {"levelCurve", QColor(0x50, 0x50, 0x50), Qt::DotLine, 1},
    };
    return curves;
}

const std::vector<LegendCaption>& legendCaptions()
{
    static const std::vector<LegendCaption> captions = {
        {"All", Qt::black}, {"Haz", Qt::blue}, {"Cra", Qt::red}, {"Pub", Fuchsia}, {"Aur", Teal}};
    return captions;
}

namespace
{
PlotPen penOf(CurveRole role)
{
    const CurveStyle& style = curveStyles()[role];
    return PlotPen(style.colour, style.pen, style.width);
}

void plotCurve(PlotScene& scene, CurveRole role, const TTACurve& xSource, const TTACurve& ySource)
{
    PlotPen pen = penOf(role);
    for (int i = 0; i < CurvePointCount; ++i)
        pen.AddPoint(scene, xSource[i].Age, ySource[i].Lik);
}

void plotLevel(PlotScene& scene, CurveRole role, long double level)
{
    PlotPen pen = penOf(role);
    pen.AddPoint(scene, MinAge, level);
    pen.AddPoint(scene, MaxAge, level);
}
} // namespace

void drawAnalysis(PlotScene& scene, const TTransitionsAnalyseDataSet& dataSet)
{
    // The second and third levels are the same fraction of ML and Hazard_ML: with an ML of 0.5 the
    // line lies at half of LevelFactor.
    plotLevel(scene, Level95, LevelFactor);
    plotLevel(scene, All95, LevelFactor * dataSet.ML);
    plotLevel(scene, AllCor95, LevelFactor * dataSet.Hazard_ML);
    // A complex with another name is skipped without a message.
    for (const TTAComplex& complex : dataSet.Complexes) {
        if (complex.ComplexName == "PUBIS")
            plotCurve(scene, Pub, complex.Curve, complex.Curve);
        else if (complex.ComplexName == "AURICULAR")
            plotCurve(scene, Aur, complex.Curve, complex.Curve);
        else if (complex.ComplexName == "SUTURES")
            plotCurve(scene, Cra, complex.Curve, complex.Curve);
    }
    plotCurve(scene, All, dataSet.Curve, dataSet.Curve);
    // Takes its ages from the uncorrected curve, so point i must mean the same age in both.
    plotCurve(scene, AllCor, dataSet.Curve, dataSet.HazardCurve);
}

} // namespace GraphCurves

} // namespace vetra

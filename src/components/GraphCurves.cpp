/*
 * Sets up the fixed set of analysis curves and plots a finished analysis with them on a TMathGrid.
 * createCurves makes one TMathCurve for each style entry, and drawAnalysis then picks curves by
 * index and feeds them points, which each curve turns into strokes on its grid. Earlier strokes
 * are not cleared here, so a caller replacing a picture has to clear the grid first.
 */
#include "GraphCurves.h"

#include "MathCtrl.h"
#include "TransitionsAnalyse.h"

namespace vetra {

namespace GraphCurves
{

// createCurves puts entry i at index i, so the order here must match the indices drawAnalysis
// uses, and there must be at least CurveCount entries.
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
        {"levelCurve", Qt::white, Qt::DotLine, 1},
    };
    return curves;
}

// The colours repeat those in curveStyles and must be changed together with them.
const std::vector<LegendCaption>& legendCaptions()
{
    static const std::vector<LegendCaption> captions = {
        {"All", Qt::black}, {"Haz", Qt::blue}, {"Cra", Qt::red}, {"Pub", Fuchsia}, {"Aur", Teal}};
    return captions;
}

Curves createCurves(QObject* owner, TMathGrid* grid)
{
    Curves curves{};
    const auto& styles = curveStyles();
    for (std::size_t i = 0; i < CurveCount; ++i) {
        // The owner deletes the curves; the returned array holds plain pointers that are valid no
        // longer than the owner.
        auto* curve = new TMathCurve(owner);
        curve->setObjectName(styles[i].name);
        curve->SetColor(styles[i].colour);
        curve->SetPenStyle(styles[i].pen);
        curve->SetWidth(styles[i].width);
        curve->SetGrid(grid);
        curves[i] = curve;
    }
    return curves;
}

namespace
{
void plotCurve(TMathCurve* curve, const TTACurve& xSource, const TTACurve& ySource)
{
    // Without the reset, the first point would be joined by a line to the last point of the
    // previous plot.
    curve->Reset();
    for (int i = 0; i < CurvePointCount; ++i)
        curve->AddPoint(xSource[i].Age, ySource[i].Lik);
}

void plotLevel(TMathCurve* curve, long double level)
{
    curve->Reset();
    curve->AddPoint(MinAge, level);
    curve->AddPoint(MaxAge, level);
}
} // namespace

void drawAnalysis(const Curves& curves, TMathGrid& grid, const TTransitionsAnalyseDataSet& dataSet)
{
    // Into the picture only: the control shows it at its next paint, without a
    // screen update for each of the 1900 segments.
    const TMathGridOptions options = grid.Options();
    grid.SetOptions(options | mgMemoryDraw);
    plotLevel(curves[Level95], LevelFactor);
    plotLevel(curves[All95], LevelFactor * dataSet.ML);
    plotLevel(curves[AllCor95], LevelFactor * dataSet.Hazard_ML);
    for (const TTAComplex& complex : dataSet.Complexes) {
        if (complex.ComplexName == "PUBIS")
            plotCurve(curves[Pub], complex.Curve, complex.Curve);
        else if (complex.ComplexName == "AURICULAR")
            plotCurve(curves[Aur], complex.Curve, complex.Curve);
        else if (complex.ComplexName == "SUTURES")
            plotCurve(curves[Cra], complex.Curve, complex.Curve);
    }
    plotCurve(curves[All], dataSet.Curve, dataSet.Curve);
    // The corrected likelihoods are drawn over the ages of the uncorrected curve, so both arrays
    // must match point for point.
    plotCurve(curves[AllCor], dataSet.Curve, dataSet.HazardCurve);
    // Where this changes the options back, it also requests the repaint that shows the new
    // strokes.
    grid.SetOptions(options);
}

} // namespace GraphCurves

} // namespace vetra

#pragma once
// The curves of the Graph page: their styles, and how an analysis is drawn with
// them. The window's plot, the saved graph and the case report draw alike.

#include <QColor>
#include <QString>

#include <vector>

namespace vetra
{

struct PlotScene;
struct TTransitionsAnalyseDataSet;

namespace GraphCurves
{

// The named colours of the window (fuchsia, teal and gray of the classic palette).
inline const QColor Fuchsia{0xff, 0x00, 0xff};
inline const QColor Teal{0x00, 0x80, 0x80};
inline const QColor Gray{0x80, 0x80, 0x80};

// The eight curve components of the graph, drawn in this order of creation.
struct CurveStyle {
    const char* name;
    QColor colour;
    Qt::PenStyle pen;
    int width;
};
const std::vector<CurveStyle>& curveStyles();
constexpr std::size_t CurveCount = 8;
// Positions in curveStyles().
enum CurveRole : std::size_t { Pub, Aur, Cra, All, AllCor, All95, AllCor95, Level95 };

// The legend captions under the window's plot, left to right.
struct LegendCaption {
    const char* text;
    QColor colour;
};
const std::vector<LegendCaption>& legendCaptions();

// Draws the level lines and the curves of an analysis into the scene, in the
// order of curveStyles().
void drawAnalysis(PlotScene& scene, const TTransitionsAnalyseDataSet& dataSet);

} // namespace GraphCurves

} // namespace vetra

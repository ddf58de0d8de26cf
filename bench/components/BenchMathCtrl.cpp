// The plot redraws one analysis within a frame: eight curves of 381 points
// into the graph page's 643 x 606 picture, and one full render of the control.

#include "MathCtrl.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace vetra {

namespace
{

void SetUpGraphPage(TMathGrid& g)
{
    g.SetBounds(0, 0, 728, 673);
    g.SetPartsX(10);
    g.SetPartsY(10);
    g.SetLegend(" Age Likelihood");
    g.SetMinX(10);
    g.SetSizeX(100);
    g.SetDecimalsX(0);
    g.SetDecimalsY(4);
    g.SetGridColor(QColor(15066597));
    g.SetWebColor(Qt::blue);
}

// Eight likelihood-like bumps of 381 points, as the engine hands them over.
struct Curves {
    std::array<std::array<long double, 381>, 8> lik;
    Curves()
    {
        for (int k = 0; k < 8; ++k)
            for (int i = 0; i <= 380; ++i) {
                const long double d = (15 + i * 0.25L - (25 + 8 * k)) / 12;
                lik[k][i] = std::exp(-d * d);
            }
    }
};
const Curves points;

// Drawn as the graph page draws them.
void DrawEightCurves(std::array<TMathCurve, 8>& curves)
{
    for (int k = 0; k < 8; ++k) {
        TMathCurve& c = curves[k];
        c.Reset();
        for (int i = 0; i <= 380; ++i)
            c.AddPoint(15 + i * 0.25L, points.lik[k][i]);
    }
}

void BM_DrawEightCurves(benchmark::State& state)
{
    TMathGrid g;
    SetUpGraphPage(g);
    g.grab(); // a shown control: curves are drawn live as well
    std::array<TMathCurve, 8> curves;
    for (int k = 0; k < 8; ++k) {
        curves[k].SetGrid(&g);
        curves[k].SetWidth(k < 5 ? 2 : 1);
        curves[k].SetPenStyle(k < 5 ? Qt::SolidLine : Qt::DotLine);
    }
    for (auto _ : state)
        DrawEightCurves(curves);
}
BENCHMARK(BM_DrawEightCurves)->Unit(benchmark::kMicrosecond);

void BM_RenderTo(benchmark::State& state)
{
    TMathGrid g;
    SetUpGraphPage(g);
    g.SetOptions(mgBorder | mgWeb);
    std::array<TMathCurve, 8> curves;
    for (auto& c : curves)
        c.SetGrid(&g);
    DrawEightCurves(curves);
    QImage target(g.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&target);
        g.RenderTo(p, state.range(0) != 0);
    }
}
BENCHMARK(BM_RenderTo)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace vetra

int main(int argc, char** argv)
{
    using namespace vetra;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

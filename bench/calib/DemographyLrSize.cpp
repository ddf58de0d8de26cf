// Size of the likelihood-ratio test of gompertz in gompertz-makeham, a check
// run by hand (it takes minutes): cemeteries of skeletons simulated from a
// known Gompertz model with every trait scored, each fitted by both models,
// and the share of cemeteries whose test rejects at 5 % and 1 % counted (the
// null holds, so about 5 % and 1 % should), with the share of statistics at 0
// (about half, c = 0 lying on its boundary).
//
//   build/tools/demography_lr_size [cemeteries [skeletons]]
//
// defaults 200 cemeteries of 300 skeletons.

#include "DemographyCurves.h"
#include "DemographyFit.h"
#include "ModelComparison.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace vetra;

int main(int argc, char** argv)
{
    const int cemeteries = argc > 1 ? std::atoi(argv[1]) : 200;
    const int skeletons = argc > 2 ? std::atoi(argv[2]) : 300;
    const std::string params = VETRA_PARAMETER_FILE;
    const MortalityModel truth{MortalityKind::Gompertz, {0.01, 0.05}};
    SkeletonSimulator simulator(ReadParameterModel(params), params);
    const std::size_t sideCount = ModelScoreColumns(ReadParameterModel(params)).size() / 2;
    std::vector<ScoredSides> sides;
    const char* sexes[] = {"Female", "Male"};
    const char* races[] = {"White", "Black"};
    for (int i = 0; i < skeletons; ++i)
        sides.push_back({sexes[i % 2], races[(i / 2) % 2], std::vector<bool>(sideCount, true)});

    int tested = 0, at5 = 0, at1 = 0, atZero = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < cemeteries; ++c) {
        const LikelihoodCurves curves = simulator.Simulate(truth, sides, 2000003ULL * (c + 1));
        const std::vector<MortalityFit> fits = {
            FitMortality(curves, MortalityKind::Gompertz),
            FitMortality(curves, MortalityKind::GompertzMakeham)};
        const ModelComparison comparison = CompareModels(fits, curves.Count());
        if (comparison.Tests.empty()) {
            std::printf("cemetery %d: no test (%s; %s)\n", c + 1, fits[0].Problem.c_str(),
                        fits[1].Problem.c_str());
            continue;
        }
        const LikelihoodRatioTest& t = comparison.Tests.front();
        ++tested;
        at5 += t.P < 0.05;
        at1 += t.P < 0.01;
        atZero += t.Statistic == 0.0;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d of %d cemeteries of %d skeletons tested (gompertz a = %g, b = %g) in %.0f s\n",
                tested, cemeteries, skeletons, truth.Theta[0], truth.Theta[1], seconds);
    if (tested == 0)
        return 1;
    std::printf("rejected at 5 %%: %.1f %%; at 1 %%: %.1f %%; statistic 0: %.1f %%\n",
                100.0 * at5 / tested, 100.0 * at1 / tested, 100.0 * atZero / tested);
    return 0;
}

// Coverage of the demography's 95 % intervals, a check run by hand (it takes
// minutes): cemeteries of skeletons simulated from a known Gompertz-Makeham
// model with every trait scored, each fitted, its parametric bootstrap run,
// and the share of cemeteries whose intervals hold the true mean age at death
// (and the true parameters) counted, for the observed-information and the
// bootstrap intervals.
//
//   build/tools/demography_coverage [cemeteries [skeletons [replicates]]]
//
// defaults 100 cemeteries of 500 skeletons, 100 bootstrap replicates.

#include "DemographyCurves.h"
#include "DemographyFit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace vetra;

int main(int argc, char** argv)
{
    const int cemeteries = argc > 1 ? std::atoi(argv[1]) : 100;
    const int skeletons = argc > 2 ? std::atoi(argv[2]) : 500;
    const int replicates = argc > 3 ? std::atoi(argv[3]) : 100;
    const std::string params = VETRA_PARAMETER_FILE;
    const MortalityModel truth{MortalityKind::GompertzMakeham, {0.0001215, 0.106, 0.01273}};
    const double trueMean = truth.MeanAgeAtDeath();
    SkeletonSimulator simulator(ReadParameterModel(params), params);
    const std::size_t sideCount = ModelScoreColumns(ReadParameterModel(params)).size() / 2;
    std::vector<ScoredSides> sides;
    const char* sexes[] = {"Female", "Male"};
    const char* races[] = {"White", "Black"};
    for (int i = 0; i < skeletons; ++i)
        sides.push_back({sexes[i % 2], races[(i / 2) % 2], std::vector<bool>(sideCount, true)});

    int fitted = 0, infoMean = 0, bootMean = 0;
    std::vector<int> infoTheta(3, 0), bootTheta(3, 0);
    double widthInfo = 0, widthBoot = 0, bias = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < cemeteries; ++c) {
        const LikelihoodCurves curves = simulator.Simulate(truth, sides, 1000003ULL * (c + 1));
        const MortalityFit fit = FitMortality(curves, truth.Kind);
        if (!fit.Converged) {
            std::printf("cemetery %d: %s\n", c + 1, fit.Problem.c_str());
            continue;
        }
        ++fitted;
        bias += fit.MeanAge - trueMean;
        infoMean += fit.MeanAgeInterval.Low <= trueMean && trueMean <= fit.MeanAgeInterval.High;
        widthInfo += fit.MeanAgeInterval.High - fit.MeanAgeInterval.Low;
        const BootstrapResult boot = BootstrapMortality(
            fit, replicates, 7000000ULL * (c + 1),
            [&](const MortalityModel& m, std::uint64_t s, LikelihoodCurves& into) {
                simulator.Simulate(m, sides, s, into);
            });
        bootMean += boot.MeanAgeInterval.Low <= trueMean && trueMean <= boot.MeanAgeInterval.High;
        widthBoot += boot.MeanAgeInterval.High - boot.MeanAgeInterval.Low;
        for (std::size_t p = 0; p < 3; ++p) {
            infoTheta[p] += fit.ThetaInterval[p].Low <= truth.Theta[p] &&
                            truth.Theta[p] <= fit.ThetaInterval[p].High;
            bootTheta[p] += boot.ThetaInterval[p].Low <= truth.Theta[p] &&
                            truth.Theta[p] <= boot.ThetaInterval[p].High;
        }
        // A running tally, so that a long run can be read while it goes.
        std::fprintf(stderr, "%d of %d cemeteries: mean age held by information %d, bootstrap %d\n",
                     c + 1, cemeteries, infoMean, bootMean);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("\n%d cemeteries of %d skeletons (every trait scored), %d bootstrap replicates "
                "each; true Gompertz-Makeham a = %g, b = %g, c = %g, mean age at death %.2f\n",
                cemeteries, skeletons, replicates, truth.Theta[0], truth.Theta[1], truth.Theta[2],
                trueMean);
    std::printf("converged: %d; mean bias of the mean age at death %.3f years\n", fitted,
                fitted ? bias / fitted : 0.0);
    auto share = [&](int n) { return fitted ? 100.0 * n / fitted : 0.0; };
    std::printf("95 %% interval holds the true mean age at death: information %.1f %% (mean "
                "width %.2f), bootstrap %.1f %% (mean width %.2f)\n",
                share(infoMean), fitted ? widthInfo / fitted : 0.0, share(bootMean),
                fitted ? widthBoot / fitted : 0.0);
    const char* names[] = {"a", "b", "c"};
    for (int p = 0; p < 3; ++p)
        std::printf("95 %% interval holds %s: information %.1f %%, bootstrap %.1f %%\n", names[p],
                    share(infoTheta[p]), share(bootTheta[p]));
    std::printf("%.1f s\n", seconds);
    return 0;
}

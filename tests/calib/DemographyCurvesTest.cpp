// The bootstrap's simulated curves: the product of single-trait curves is
// the curve the analysis computes for the whole skeleton.

#include "DemographyCurves.h"

#include "Prng.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vetra;

// Both routes get the same model, the same scored sides and the seed 17, so row i of one result
// can be held against row i of the other.
TEST(DemographyCurves, ProductOfTraitCurvesIsTheAnalysisCurve)
{
    const std::string params = VETRA_SOURCE_DIR "/data/Parameters.dat";
    SkeletonSimulator simulator(ReadParameterModel(params), params);
    // Every column, some traits and sides scored, some not.
    const std::size_t sideCount = ModelScoreColumns(ReadParameterModel(params)).size() / 2;
    std::vector<ScoredSides> sides;
    Prng rng(5);
    const char* sexes[] = {"Female", "Male"};
    const char* races[] = {"White", "Black", "Unknown"};
    for (int i = 0; i < 60; ++i) {
        ScoredSides s{sexes[i % 2], races[i % 3], {}};
        // Over i = 0 to 5 the two remainders run through all six pairs of sex and race, so each
        // pair occurs once with every side scored. Later skeletons have each side scored with
        // chance 0.6.
        for (std::size_t q = 0; q < sideCount; ++q)
            s.Scored.push_back(i < 6 || rng.uniform() < 0.6);
        sides.push_back(s);
    }
    const MortalityModel model{MortalityKind::GompertzMakeham, {0.0001215, 0.106, 0.01273}};
    const LikelihoodCurves fast = simulator.Simulate(model, sides, 17);
    const LikelihoodCurves slow = simulator.SimulateThroughAnalysis(model, sides, 17);
    ASSERT_EQ(fast.Count(), slow.Count());
    // Two empty results would agree in count and leave the loop below with nothing to check.
    ASSERT_GT(fast.Count(), 50);
    for (int i = 0; i < fast.Count(); ++i) {
        const std::vector<double> a = fast.Row(i), b = slow.Row(i);
        for (std::size_t j = 0; j < a.size(); ++j) {
            // The larger value decides, so a point lost from only one curve still fails.
            if (std::max(a[j], b[j]) > 1e-10) {
                EXPECT_NEAR(a[j] / b[j], 1.0, 1e-9)
                    << "skeleton " << i << " age " << DemographyGridAge(int(j));
            }
        }
    }
}

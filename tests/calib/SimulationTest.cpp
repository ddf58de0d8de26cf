/*
 * Checks the simulated samples from the bottom up: the raw random stream, the age quantiles of the
 * hazard blocks, then whole CSV texts. The simulate helper keeps the model fixed, so a text varies
 * only with seed, hazard and count. The last test passes such a text to ReadReferenceSample, which
 * ties the writer and the reader to one format.
 */
#include "Simulation.h"

#include "Prng.h"
#include "ReferenceSample.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vetra {

namespace
{

ParameterModel smallModel()
{
    return ReadParameterModel(std::string(VETRA_TEST_DATA_DIR) + "/calib/small-model.dat");
}

std::string simulate(std::uint64_t seed, const std::string& hazard = "archeological", int n = 300)
{
    SimulationOptions o;
    o.Count = n;
    o.Seed = seed;
    o.Hazard = hazard;
    std::ostringstream out;
    SimulateReferenceSample(smallModel(), o, out);
    return out.str();
}

} // namespace

TEST(Simulation, SameSeedSameFileOtherSeedOtherFile)
{
    const std::string a = simulate(42);
    EXPECT_EQ(a, simulate(42));
    EXPECT_NE(a, simulate(43));
    // The first individuals of seed 42 are fixed for good: a change here means
    // every published sample of this seed changes too.
    std::istringstream lines(a);
    std::string header, first, second, third;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, third);
    EXPECT_EQ(header, "SKELETON_NAME,AGE,SEX,RACE,DATA_PUB_RELIEF_R_LOW,DATA_PUB_RELIEF_R_UPPER,"
                      "DATA_PUB_RELIEF_L_LOW,DATA_PUB_RELIEF_L_UPPER,DATA_PUB_TEXTURE_R_LOW,"
                      "DATA_PUB_TEXTURE_R_UPPER,DATA_PUB_TEXTURE_L_LOW,DATA_PUB_TEXTURE_L_UPPER,"
                      "DATA_CRA_PTERICA_LOW,DATA_CRA_PTERICA_UPPER");
    // After age, sex and race come pairs of low and upper score; the upper one is 0 here because a
    // single score is given, not a range.
    EXPECT_EQ(first, "sim-1,70.90,Male,White,4,0,4,0,2,0,2,0,5,0");
    EXPECT_EQ(second, "sim-2,72.54,Female,White,4,0,4,0,3,0,3,0,4,0");
    EXPECT_EQ(third, "sim-3,51.00,Male,White,4,0,4,0,2,0,2,0,2,0");
}

// xoshiro256** seeded by splitmix64, checked against values computed apart.
TEST(Simulation, GeneratorGivesTheReferenceStream)
{
    // Seed 0 is a telling case: xoshiro256** yields nothing but zeros from an all-zero state, so
    // the seed has to be expanded by splitmix64 first.
    Prng rng(0);
    EXPECT_EQ(rng.next(), 0x99ec5f36cb75f2b4ULL);
    EXPECT_EQ(rng.next(), 0xbf6e1f784956452aULL);
    EXPECT_EQ(rng.next(), 0x1a5f849d4933e6e0ULL);
}

TEST(Simulation, AgeQuantilesSpanTheGrid)
{
    for (const char* h : {"archeological", "forensic"}) {
        const THazardParams& hz = HazardBlock(h);
        // A probability close to 0 must land on the youngest age, 15, and one close to 1 between
        // 100 and 110.
        EXPECT_NEAR(AgeAtDeathQuantile(hz, 1e-12), 15.0, 1e-6) << h;
        EXPECT_GT(AgeAtDeathQuantile(hz, 1 - 1e-12), 100.0) << h;
        EXPECT_LE(AgeAtDeathQuantile(hz, 1 - 1e-12), 110.0) << h;
        EXPECT_LT(AgeAtDeathQuantile(hz, 0.3), AgeAtDeathQuantile(hz, 0.6)) << h;
    }
    // The forensic population dies younger than the archaeological one.
    EXPECT_LT(AgeAtDeathQuantile(HazardBlock("forensic"), 0.5),
              AgeAtDeathQuantile(HazardBlock("Archeological"), 0.5));
    // The capital in "Archeological" above is accepted, but an unknown name must throw rather than
    // fall back to a default.
    EXPECT_THROW(HazardBlock("modern"), EAssertionFailed);
}

TEST(Simulation, SamplesReadBackWithLowestScoresOnly)
{
    const ParameterModel m = smallModel();
    std::istringstream in(simulate(3, "forensic", 2000));
    const ReferenceSample s = ReadReferenceSample(in, "sim.csv", m);
    ASSERT_EQ(s.Rows.size(), 2000u);
    const int texture = s.ColumnIndex("DATA_PUB_TEXTURE_R_LOW");
    const int relief = s.ColumnIndex("DATA_PUB_RELIEF_R_LOW");
    int highest = 0, females = 0, blacks = 0;
    double meanAge = 0;
    for (const auto& r : s.Rows) {
        EXPECT_NE(r.Scores[texture], 4) << "score 4 shares phase 3 with score 3";
        EXPECT_GE(r.Scores[relief], 1);
        highest = std::max(highest, r.Scores[relief]);
        females += r.Sex == "Female";
        blacks += r.Race == "Black";
        // Each age is divided by the row count before it is added, so the sum is already the mean
        // after the loop.
        meanAge += r.Age / s.Rows.size();
        EXPECT_GE(r.Age, 15.0);
        EXPECT_LE(r.Age, 110.0);
    }
    EXPECT_EQ(highest, 4);
    // With even odds, 2000 draws have a standard deviation of about 22, so a margin of 100 is more
    // than four of them. The seed is fixed, so the count does not vary between runs.
    EXPECT_NEAR(females, 1000, 100);
    EXPECT_NEAR(blacks, 1000, 100);
    EXPECT_GT(meanAge, 30.0);
    EXPECT_LT(meanAge, 55.0);
}

} // namespace vetra

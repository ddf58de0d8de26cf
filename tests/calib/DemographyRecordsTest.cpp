// The demography of records as values: the selection, the records left out
// beside the ones analysed, and what ends it.

#include "Demography.h"

#include "ParameterModel.h"
#include "ParameterSet.h"
#include "ReferenceSample.h"
#include "Simulation.h"

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>

using namespace vetra;

namespace
{

const std::string Params = VETRA_SOURCE_DIR "/data/Parameters.dat";

// n simulated skeletons as records, named "sim-1"...
std::vector<DemographyRecord> SimulatedRecords(int n, std::uint64_t seed)
{
    const ParameterModel model = ReadParameterModel(Params);
    SimulationOptions options;
    options.Count = n;
    options.Seed = seed;
    // The sample is written as CSV and read back, so the records pass through the same reader as a
    // reference sample. Equal n and seed give equal records.
    std::stringstream csv;
    SimulateReferenceSample(model, options, csv);
    const ReferenceSample sample = ReadReferenceSample(csv, "sample", model);
    std::vector<DemographyRecord> records;
    for (std::size_t i = 0; i < sample.Rows.size(); ++i) {
        DemographyRecord r;
        r.Values = sample.RecordOf(i, "archeological");
        // IDs count from 1 like the names, so the record at index 3 has ID 4 and the name "sim-4".
        r.Values.SkeletonID = int(i + 1);
        r.Name = r.Values.Name;
        // The label opens the record's line in LeftOut, as in "record sim-4: SEX: cannot be read".
        r.Label = "record " + r.Name;
        records.push_back(r);
    }
    return records;
}

// With a single model on offer the choice between models cannot affect a test. Source is the name
// quoted in the error messages.
DemographyOptions Gompertz()
{
    DemographyOptions options;
    options.Models = {MortalityKind::Gompertz};
    options.Source = "cemetery";
    options.Threads = 2;
    return options;
}

} // namespace

TEST(DemographyRecords, SelectsBySexAndRaceWhateverTheirCase)
{
    const ParameterSet parameters = ReadParameterSet(Params);
    const std::vector<DemographyRecord> records = SimulatedRecords(80, 3);
    DemographyOptions options = Gompertz();
    options.Sex = "fEMALE";
    options.Race = "white";
    const DemographyResult result = EstimateDemography(records, parameters, options);
    // The expected number is counted from the records' own spelling, independently of the
    // selection that ignores case.
    int wanted = 0;
    for (const DemographyRecord& r : records)
        wanted += r.Values.Sex == "Female" && r.Values.Race == "White";
    EXPECT_EQ(result.Records, 80);
    EXPECT_EQ(result.Matching, wanted);
    ASSERT_EQ(int(result.Individuals.size()), wanted);
    for (const DemographyIndividual& d : result.Individuals) {
        EXPECT_EQ(d.Sex, "Female");
        EXPECT_EQ(d.Race, "White");
    }
    ASSERT_NE(result.ChosenFit(), nullptr);
    ASSERT_TRUE(result.Table.has_value());
    // Each selected skeleton adds a posterior of total 1, so the sum over the grid is their
    // number.
    EXPECT_NEAR(std::accumulate(result.PosteriorSum.begin(), result.PosteriorSum.end(), 0.0),
                double(wanted), 1e-9);
    EXPECT_EQ(result.Curves.BandSource, "observed information, delta method");
}

TEST(DemographyRecords, LeavesOutWhatFailsAndFitsTheRest)
{
    const ParameterSet parameters = ReadParameterSet(Params);
    std::vector<DemographyRecord> records = SimulatedRecords(40, 9);
    // Three records drop out in different ways: a failure noted beforehand, an empty sex, and
    // scores that are all 0. The first two are listed in LeftOut with their reason; the third is
    // only counted in NothingScored.
    records[3].Failure = "SEX: cannot be read";
    records[7].Values.Sex.clear();
    for (auto& [column, score] : records[11].Values.Scores)
        score = 0;
    const DemographyResult result = EstimateDemography(records, parameters, Gompertz());
    // Records that drop out still count as matching, which leaves 40 - 2 - 1 = 37 individuals.
    EXPECT_EQ(result.Matching, 40);
    EXPECT_EQ(result.NothingScored, 1);
    ASSERT_EQ(result.LeftOut.size(), 2u);
    EXPECT_EQ(result.LeftOut[0], "record sim-4: SEX: cannot be read");
    EXPECT_EQ(result.LeftOut[1], "record sim-8: SEX is empty");
    ASSERT_EQ(result.Individuals.size(), 37u);
    // Index 3 now holds the fifth record because the fourth was left out: individuals close up but
    // keep their own ID and name.
    EXPECT_EQ(result.Individuals[3].SkeletonID, 5);
    EXPECT_EQ(result.Individuals[3].Name, "sim-5");
    ASSERT_NE(result.ChosenFit(), nullptr);
    // The same records one at a time give the same fit.
    std::size_t next = 0;
    // This overload pulls records: the callback fills r and returns true, or returns false at the
    // end. The counter is captured by reference so that it advances from call to call.
    const DemographyResult pulled = EstimateDemography(
        [&](DemographyRecord& r) {
            if (next == records.size())
                return false;
            r = records[next++];
            return true;
        },
        parameters, Gompertz());
    // The parameters are compared exactly, without a tolerance, so both ways of feeding records
    // must lead to the same arithmetic.
    EXPECT_EQ(pulled.ChosenFit()->Model.Theta, result.ChosenFit()->Model.Theta);
    EXPECT_EQ(pulled.LeftOut, result.LeftOut);
}

TEST(DemographyRecords, EndsWhenNoRecordIsLeft)
{
    const ParameterSet parameters = ReadParameterSet(Params);
    std::vector<DemographyRecord> unscored = SimulatedRecords(2, 1);
    for (DemographyRecord& r : unscored)
        for (auto& [column, score] : r.Values.Scores)
            score = 0;
    struct Case {
        const char* name;
        std::vector<DemographyRecord> records;
        std::string sex;
        const char* message;
    };
    // The cases stop at successive stages: no record at all, none that matches, and none that can
    // be analysed. An empty sex selects everyone, so the last case counts both of its records.
    const std::vector<Case> cases = {
        {"none", {}, "", "\"cemetery\" holds no record"},
        {"no such sex", SimulatedRecords(4, 1), "Unknown",
         "no record of sex Unknown in \"cemetery\""},
        {"nothing scored", unscored, "",
         "none of the 2 records could be analysed (2 with nothing "
         "scored)"},
    };
    for (const Case& c : cases) {
        DemographyOptions options = Gompertz();
        options.Sex = c.sex;
        try {
            EstimateDemography(c.records, parameters, options);
            // Reached only if the call returns; without it, a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
    }
}

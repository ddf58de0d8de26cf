#include "Calibration.h"

#include "ConsistencyStatistics.h"
#include "ScoreCheck.h"
#include "Simulation.h"
#include "Validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace vetra
{

namespace
{

const std::string SmallModel = std::string(VETRA_TEST_DATA_DIR) + "/calib/small-model.dat";
const std::string GeneratingModel =
    std::string(VETRA_SOURCE_DIR) + "/data/GeneratingParameters.dat";

ReferenceSample simulateSample(const ParameterModel& m, SimulationOptions o)
{
    std::ostringstream out;
    SimulateReferenceSample(m, o, out);
    std::istringstream in(out.str());
    return ReadReferenceSample(in, "sim.csv", m);
}

// Individuals of a column who have made transition k on some side.
int crossers(const std::vector<ObservedIndividual>& people, int complex, int trait, int column,
             int k)
{
    int n = 0;
    for (const auto& p : people)
        for (const auto& c : p.Components)
            if (p.Column == column && c.Complex == complex && c.Trait == trait &&
                (c.EnteredRight > k || c.EnteredLeft > k))
                ++n;
    return n;
}

} // namespace

TEST(Calibration, FitRecoversTheGeneratingModel)
{
    const ParameterModel truth = ReadParameterModel(SmallModel);
    // One column with as many individuals as a column of a 10,000 sample.
    SimulationOptions o;
    o.Count = 2500;
    o.Seed = 2024;
    o.Sex = "Male";
    o.Race = "Black";
    const ReferenceSample sample = simulateSample(truth, o);
    const auto people = ObserveSample(sample, truth, SmallModel);
    ASSERT_EQ(people.size(), 2500u);
    const CalibrationResult fit = Calibrate(truth, people, CalibrationOptions{});
    EXPECT_EQ(fit.Warnings.size(), 9u); // three empty columns of three traits
    int checked = 0;
    for (size_t c = 0; c < truth.Complexes.size(); ++c)
        for (size_t t = 0; t < truth.Complexes[c].Traits.size(); ++t) {
            const TraitParameters& want = truth.Complexes[c].Traits[t];
            const TraitParameters& got = fit.Model.Complexes[c].Traits[t];
            for (int k = 0; k < want.NumStages; ++k)
                for (int j = 3; j < 4; ++j) {
                    if (crossers(people, int(c), int(t), j, k + 1) < 200)
                        continue;
                    ++checked;
                    const auto &w = want.Params[k][j], &g = got.Params[k][j];
                    SCOPED_TRACE(want.Prefix + " transition " + std::to_string(k + 1) + " column " +
                                 std::to_string(j + 1));
                    EXPECT_NEAR(-g.a / g.b, -w.a / w.b, 2.0);
                    EXPECT_NEAR(g.b / w.b, 1.0, 0.15);
                    EXPECT_EQ(g.c, 0.0);
                }
        }
    EXPECT_GE(checked, 8);
    // The model is the truth: the consistency statistics scatter around their
    // degrees of freedom, and Resvar never falls below 1.
    for (const auto& c : fit.Model.Complexes) {
        EXPECT_GE(c.Resvar, 1.0);
        EXPECT_LT(c.Resvar, 1.6);
    }
    EXPECT_GE(fit.Model.Resvar, 1.0);
    EXPECT_LT(fit.Model.Resvar, 1.6);
    EXPECT_GT(fit.CombinedResvarCount, 1000);
}

TEST(Calibration, ThinColumnsFallBackToThePooledFitWithWarnings)
{
    const ParameterModel truth = ReadParameterModel(SmallModel);
    SimulationOptions o;
    o.Count = 600;
    o.Seed = 9;
    o.Sex = "Female";
    o.Race = "White";
    const ReferenceSample sample = simulateSample(truth, o);
    const auto people = ObserveSample(sample, truth, SmallModel);
    const CalibrationResult fit = Calibrate(truth, people, CalibrationOptions{});
    // Three empty columns for each of the three traits.
    ASSERT_EQ(fit.Warnings.size(), 9u);
    EXPECT_EQ(fit.Warnings[0], "DATA_PUB_RELIEF, column 2 (male other): too few individuals (0, "
                               "at least 30 needed); the pooled fit is used");
    const TraitParameters& relief = fit.Model.Complexes[0].Traits[0];
    for (int k = 0; k < relief.NumStages; ++k)
        for (int j = 1; j < 4; ++j) {
            EXPECT_DOUBLE_EQ(relief.Params[k][j].a, relief.Params[k][0].a);
            EXPECT_DOUBLE_EQ(relief.Params[k][j].b, relief.Params[k][0].b);
        }
}

TEST(Calibration, TransitionSeenByNobodyIsAWarningAndPooled)
{
    const ParameterModel truth = ReadParameterModel(SmallModel);
    SimulationOptions o;
    o.Count = 1200;
    o.Seed = 5;
    ReferenceSample sample = simulateSample(truth, o);
    // In column 1 nobody reaches the last phase of the sutures.
    const int low = sample.ColumnIndex("DATA_CRA_PTERICA_LOW");
    for (auto& r : sample.Rows)
        if (r.Sex == "Female" && r.Race == "White" && r.Scores[low] == 5)
            r.Scores[low] = 4;
    const auto people = ObserveSample(sample, truth, SmallModel);
    const CalibrationResult fit = Calibrate(truth, people, CalibrationOptions{});
    ASSERT_EQ(fit.Warnings.size(), 1u);
    EXPECT_EQ(fit.Warnings[0], "DATA_CRA_PTERICA, column 1 (female other): transition 4 is seen "
                               "by nobody; the pooled fit is used");
}

// The combined 95 % limits of the true model cover the true ages of a sample
// drawn from it, under either mortality model.
TEST(Calibration, CombinedLimitsCoverNinetyFivePercent)
{
    const ParameterModel truth = ReadParameterModel(GeneratingModel);
    for (const char* hazard : {"archeological", "forensic"}) {
        SimulationOptions o;
        o.Count = 600;
        o.Seed = 77;
        o.Hazard = hazard;
        const ReferenceSample sample = simulateSample(truth, o);
        const ValidationResult v = ValidateSample(sample, GeneratingModel, hazard);
        ASSERT_EQ(v.Cases.size(), 600u);
        const ValidationClass& all = v.Classes.front();
        EXPECT_EQ(all.Label, "all");
        EXPECT_GE(all.Combined.Coverage, 0.92) << hazard;
        EXPECT_LE(all.Combined.Coverage, 0.98) << hazard;
        EXPECT_LT(std::abs(all.Combined.Bias), 3.0) << hazard;
    }
}

// Resvar is judged against the model's own distribution of the mean
// chi-square / DF. A sample drawn from the generating model keeps 1 for every
// complex and the combined estimate, though its means lie above 1. Complexes
// drawn at ages scattered around the known age (each its own deviate) agree
// less than the model allows: the combined Resvar is inflated by its mean over
// the model's expected mean, and the complexes, whose traits share their
// deviate, are not. Traits scored at random now and then inflate a complex.
TEST(Calibration, ResvarInflatesOnlyWhatTheModelDoesNotExplain)
{
    const ParameterModel truth = ReadParameterModel(GeneratingModel);
    struct Case {
        const char* name;
        double spread, misscored;
        bool complexes, combined; // inflated
    };
    for (const Case& k : {Case{"well specified", 0, 0, false, false},
                          Case{"complexes scattered", 5, 0, false, true},
                          Case{"traits misscored", 0, 0.15, true, false}}) {
        SCOPED_TRACE(k.name);
        SimulationOptions o;
        o.Count = 1500;
        o.Seed = 41;
        o.ComplexAgeSpread = k.spread;
        o.MisscoredShare = k.misscored;
        const ReferenceSample sample = simulateSample(truth, o);
        const auto people = ObserveSample(sample, truth, GeneratingModel);
        const CalibrationResult fit = Calibrate(truth, people, CalibrationOptions{});
        EXPECT_EQ(fit.ResvarReplicates, CalibrationOptions{}.ResvarReplicates);
        ASSERT_EQ(fit.ComplexResvarExpected.size(), fit.Model.Complexes.size());
        int inflated = 0;
        for (std::size_t c = 0; c < fit.Model.Complexes.size(); ++c) {
            SCOPED_TRACE(fit.Model.Complexes[c].Name);
            const double mean = fit.ComplexResvarMeans[c];
            const double expected = fit.ComplexResvarExpected[c];
            const double resvar = fit.Model.Complexes[c].Resvar;
            EXPECT_GT(fit.ComplexResvarErrors[c], 0.3 / std::sqrt(fit.ComplexResvarCounts[c]));
            EXPECT_GT(fit.ComplexResvarThresholds[c], expected);
            if (k.spread == 0 && k.misscored == 0) {
                EXPECT_GT(mean, 1.0); // the statistic's own excess, explained by the model
                EXPECT_GT(expected, 1.0);
            }
            EXPECT_EQ(resvar > 1.0, mean > fit.ComplexResvarThresholds[c]);
            EXPECT_DOUBLE_EQ(resvar,
                             resvar > 1.0 ? std::round(mean / expected * 10000) / 10000 : 1.0);
            inflated += resvar > 1.0;
        }
        EXPECT_EQ(inflated > 0, k.complexes) << inflated;
        EXPECT_EQ(fit.Model.Resvar > 1.0, k.combined)
            << fit.CombinedResvarMean << " against " << fit.CombinedResvarExpected << ", 95 % "
            << fit.CombinedResvarThreshold;
        if (k.combined) {
            EXPECT_DOUBLE_EQ(
                fit.Model.Resvar,
                std::round(fit.CombinedResvarMean / fit.CombinedResvarExpected * 10000) / 10000);
        }
    }
}

TEST(Calibration, ResvarRule)
{
    EXPECT_DOUBLE_EQ(ResvarFrom(1.08, 1.07, 1.10), 1.0);    // within the model's spread
    EXPECT_DOUBLE_EQ(ResvarFrom(1.10, 1.07, 1.10), 1.0);    // at the 95 % point
    EXPECT_DOUBLE_EQ(ResvarFrom(1.30, 1.04, 1.10), 1.25);   // beyond it: observed / expected
    EXPECT_DOUBLE_EQ(ResvarFrom(0.95, 0.90, 0.93), 1.0556); // rounded as written
    EXPECT_DOUBLE_EQ(ResvarFrom(0.95, 1.00, 0.93), 1.0);    // never below 1
}

// Each row is set up as a record is: a score that is no stage of its trait
// ends the validation naming the trait, side and valid stages (it was taken
// as no score), and a row without sex or race is read in the female column.
TEST(Validation, RowsAreSetUpAsRecordsAre)
{
    const ParameterModel truth = ReadParameterModel(SmallModel);
    SimulationOptions o;
    o.Count = 12;
    o.Seed = 5;
    ReferenceSample sample = simulateSample(truth, o);
    ReferenceSample blank = sample;
    for (ReferenceRow& row : sample.Rows) {
        row.Sex = "Female";
        row.Race = "White";
    }
    for (ReferenceRow& row : blank.Rows)
        row.Sex = row.Race = "";
    const ValidationResult named = ValidateSample(sample, SmallModel, "archeological");
    const ValidationResult unnamed = ValidateSample(blank, SmallModel, "archeological");
    ASSERT_EQ(named.Cases.size(), unnamed.Cases.size());
    for (std::size_t i = 0; i < named.Cases.size(); ++i) {
        EXPECT_EQ(named.Cases[i].MLA, unnamed.Cases[i].MLA) << i;
        EXPECT_EQ(named.Cases[i].HazardCIHigh, unnamed.Cases[i].HazardCIHigh) << i;
    }

    sample.Rows[3].Scores[sample.ColumnIndex("DATA_PUB_RELIEF_L_LOW")] = 6;
    sample.Rows[3].Scores[sample.ColumnIndex("DATA_PUB_RELIEF_L_UPPER")] = 0;
    try {
        ValidateSample(sample, SmallModel, "archeological");
        ADD_FAILURE() << "the score 6 was taken";
    } catch (const EScoresOutOfRange& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Scores outside their traits' stages; nothing was calculated:\n"
                  "DATA_PUB_RELIEF left: 6 (valid stages 1-4)");
    }
}

TEST(Validation, SummariesByClass)
{
    const std::vector<ValidationCase> cases = {
        {"a", 17, 19, 15, 25, 18, 15, 24}, // 15-19, inside
        {"b", 25, 30, 27, 33, 29, 26, 32}, // 20-29, outside
        {"c", 29, 26, 20, 32, 27, 21, 33}, // 20-29, inside
    };
    const auto classes = SummariseCases(cases);
    ASSERT_EQ(classes.size(), 3u);
    EXPECT_EQ(classes[0].Label, "all");
    EXPECT_EQ(classes[0].Combined.N, 3);
    EXPECT_DOUBLE_EQ(classes[0].Combined.Bias, (2.0 + 5 - 3) / 3);
    EXPECT_DOUBLE_EQ(classes[0].Combined.Inaccuracy, (2.0 + 5 + 3) / 3);
    EXPECT_DOUBLE_EQ(classes[0].Combined.Rmse, std::sqrt((4.0 + 25 + 9) / 3));
    EXPECT_DOUBLE_EQ(classes[0].Combined.Coverage, 2.0 / 3);
    EXPECT_DOUBLE_EQ(classes[0].Combined.ExcludedAbove, 1.0 / 3); // b: 27-33 above 25
    EXPECT_DOUBLE_EQ(classes[0].Combined.ExcludedBelow, 0.0);
    EXPECT_DOUBLE_EQ(classes[0].Combined.MeanWidth, (10.0 + 6 + 12) / 3);
    EXPECT_EQ(classes[1].Label, "15-19");
    EXPECT_EQ(classes[2].Label, "20-29");
    EXPECT_EQ(classes[2].Corrected.N, 2);
    EXPECT_DOUBLE_EQ(classes[2].Corrected.Bias, (4.0 - 2) / 2);
    EXPECT_DOUBLE_EQ(classes[2].Corrected.Coverage, 0.5);
}

// The fast statistics behind Resvar agree with what the analysis itself finds.
TEST(Calibration, FastConsistencyMatchesTheAnalysis)
{
    ParameterModel truth = ReadParameterModel(GeneratingModel);
    truth.Complexes[1].Resvar = 1.3; // the combined test sees the complexes' Resvar
    SimulationOptions o;
    o.Count = 60;
    o.Seed = 31;
    const ReferenceSample sample = simulateSample(truth, o);
    const auto people = ObserveSample(sample, truth, GeneratingModel);
    const ConsistencyStatistics fast(truth);
    int made = 0;
    for (const auto& person : people) {
        const ConsistencyResult r = fast.Evaluate(person);
        TAnalyseDataSetPtr ds = BuildDataSet(truth, person);
        Analyse(ds.get());
        SCOPED_TRACE(person.Name);
        for (const TTAComplex& complex : ds->Complexes) {
            size_t c = 0;
            while (truth.Complexes[c].Name != complex.ComplexName)
                ++c;
            EXPECT_EQ(r.ComplexMade[c], complex.PConsistency != -1.0) << complex.ComplexName;
            EXPECT_NEAR(r.ComplexChi2[c], complex.Consistency, 2e-3) << complex.ComplexName;
        }
        EXPECT_EQ(r.CombinedMade, ds->PConsistency != -1.0);
        EXPECT_NEAR(r.CombinedChi2, ds->Consistency, 2e-3);
        made += r.CombinedMade;
    }
    EXPECT_GT(made, 40);
}

} // namespace vetra

// The fast path for stored results: its exponential keeps the error bound the
// fast path's bounds assume, and named records go the path they must, with
// the exact path's stored results. (The random differential check of both
// paths is vetra_check_fast.)

#include "ExtendedMath.h"
#include "FastAnalyse.h"
#include "FastMath.h"
#include "MemoryTable.h"
#include "Prng.h"
#include "ResultWriter.h"
#include "TransitionsAnalyse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vetra {

namespace
{

TEST(FastPath, ExponentialStaysWithinItsBound)
{
    Prng rng(17);
    double worst = 0.0;
    auto check = [&](double t) {
        const long double exact = ExpL(t);
        const double error = static_cast<double>(std::fabs((ExpFast(t) - exact) / exact));
        worst = std::max(worst, error);
        ASSERT_LE(error, ExpFastError) << "t = " << t;
    };
    for (double t : {-700.0, -1.0, -0.5 * std::log(2.0), 0.0, 1e-300, 0.5 * std::log(2.0), 1.0,
                     36.7, 700.0})
        check(t);
    for (int i = 0; i < 200000; ++i) {
        check(1400.0 * rng.uniform() - 700.0);
        check(60.0 * rng.uniform() - 30.0); // where the links' arguments lie
    }
    RecordProperty("worst_relative_error", std::to_string(worst));
}

MemoryTable Record(const std::vector<std::pair<const char*, long long>>& scores)
{
    MemoryTable t = MemoryTable::SkeletonLayout();
    t.AddRecord(1);
    t.Put("SKELETON_NAME", std::string("Named"));
    for (const auto& [column, score] : scores)
        t.Put(column, score);
    return t;
}

std::vector<std::string> StoredColumns(MemoryTable& table, const TTransitionsAnalyseDataSet& ds)
{
    StoreResults(1, table, &ds);
    std::vector<std::string> values;
    for (const std::string& column : ResultColumnNames())
        values.push_back(table.FieldAsText(column));
    return values;
}

TEST(FastPath, RecordsGoTheirPathWithTheExactResults)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, long long>> scores;
        const char* hazard;
        AnalysisPath path;
    };
    const Case cases[] = {
        {"three complexes",
         {{"DATA_PUB_RELIEF_R_LOW", 4}, {"DATA_PUB_TEXTURE_L_LOW", 3}, {"DATA_AUR_MORSUP_R_LOW", 3},
          {"DATA_AUR_TOPOINF_L_LOW", 2}, {"DATA_AUR_TOPOINF_L_UPPER", 3}, {"DATA_CRA_PTERICA_LOW", 3},
          {"DATA_CRA_SANGITAL_LOW", 2}},
         "Archeological",
         AnalysisPath::Fast},
        {"one trait, forensic", {{"DATA_CRA_LAMDOID_LOW", 2}}, "Forensic", AnalysisPath::Fast},
        {"youngest phases everywhere",
         {{"DATA_PUB_RELIEF_R_LOW", 1}, {"DATA_PUB_RELIEF_L_LOW", 1}, {"DATA_CRA_PTERICA_LOW", 1},
          {"DATA_AUR_MORSUP_R_LOW", 1}},
         "Forensic",
         AnalysisPath::Fast},
        // A range upside down is the exact path's alone (the score check refuses
        // it before any analysis in the programs).
        {"range upside down",
         {{"DATA_PUB_RELIEF_R_LOW", 4}, {"DATA_PUB_RELIEF_R_UPPER", 2}},
         "Archeological",
         AnalysisPath::Exact},
    };
    const std::string file = VETRA_TEST_DATA_DIR "/examples/Parameters.dat";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryTable table = Record(c.scores);
        TAnalyseDataSetPtr exact =
            NewAnalyseDataSet(1, table, file, "Female", "White", "logit", c.hazard);
        ASSERT_NE(exact, nullptr);
        auto fast = std::make_unique<TTransitionsAnalyseDataSet>(*exact);
        try {
            Analyse(exact.get());
        } catch (const EAssertionFailed&) {
            ASSERT_EQ(c.path, AnalysisPath::Exact) << "the exact path refused a record";
            EXPECT_THROW(AnalyseForResults(fast.get()), EAssertionFailed);
            continue;
        }
        EXPECT_EQ(AnalyseForResults(fast.get()), c.path);
        MemoryTable exactTable = table;
        EXPECT_EQ(StoredColumns(table, *fast), StoredColumns(exactTable, *exact));
    }
    EXPECT_EQ(AnalyseForResults(nullptr), AnalysisPath::Exact);
}

} // namespace

} // namespace vetra

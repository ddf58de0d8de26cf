// NewAnalyseDataSet + Analyse of a skeleton scored on every trait and side of
// all three complexes, and the report of that analysis.

#include "AnalysisReport.h"
#include "FastAnalyse.h"
#include "MemoryTable.h"
#include "RandomSkeleton.h"
#include "TransitionsAnalyse.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

namespace vetra
{

namespace
{

// Scores of a middle-aged skeleton: (stem, right low, right upper, left low, left upper).
struct TraitScores {
    const char* Stem;
    int RightLow, RightUpper, LeftLow, LeftUpper;
};

const TraitScores PairedTraits[] = {
    {"DATA_PUB_RELIEF", 4, 0, 3, 4},  {"DATA_PUB_TEXTURE", 3, 0, 2, 3},
    {"DATA_PUB_OSSICLE", 3, 0, 3, 4}, {"DATA_PUB_VENTRALM", 5, 0, 4, 5},
    {"DATA_PUB_DORSALM", 3, 0, 3, 4}, {"DATA_AUR_TOPOSUP", 2, 0, 2, 3},
    {"DATA_AUR_TOPOINF", 2, 0, 1, 2}, {"DATA_AUR_MORSUP", 3, 0, 3, 4},
    {"DATA_AUR_MORAPIC", 3, 0, 2, 3}, {"DATA_AUR_MORINF", 3, 0, 3, 4},
    {"DATA_AUR_TEXINF", 2, 0, 2, 3},  {"DATA_AUR_EXOSUP", 3, 0, 2, 3},
    {"DATA_AUR_EXOINF", 3, 0, 3, 4},  {"DATA_AUR_SPICUL", 2, 0, 1, 2},
    {"DATA_AUR_LIPAPI", 2, 0, 2, 3},  {"DATA_AUR_LIPSUP", 3, 0, 2, 3},
};

const TraitScores SingleTraits[] = {
    {"DATA_CRA_PTERICA", 3, 0, 0, 0},  {"DATA_CRA_SANGITAL", 2, 3, 0, 0},
    {"DATA_CRA_LAMDOID", 3, 0, 0, 0},  {"DATA_CRA_INTERPL", 2, 0, 0, 0},
    {"DATA_CRA_MAXILARE", 3, 4, 0, 0},
};

MemoryTable FullyScoredSkeleton()
{
    MemoryTable t = MemoryTable::SkeletonLayout();
    t.AddRecord(1);
    t.Put("SKELETON_NAME", std::string("Fully scored"));
    for (const TraitScores& s : PairedTraits) {
        const std::string stem = s.Stem;
        t.Put(stem + "_R_LOW", static_cast<long long>(s.RightLow));
        t.Put(stem + "_R_UPPER", static_cast<long long>(s.RightUpper));
        t.Put(stem + "_L_LOW", static_cast<long long>(s.LeftLow));
        t.Put(stem + "_L_UPPER", static_cast<long long>(s.LeftUpper));
    }
    for (const TraitScores& s : SingleTraits) {
        const std::string stem = s.Stem;
        t.Put(stem + "_LOW", static_cast<long long>(s.RightLow));
        t.Put(stem + "_UPPER", static_cast<long long>(s.RightUpper));
    }
    return t;
}

TAnalyseDataSetPtr AnalyseFullSkeleton(MemoryTable& table)
{
    TAnalyseDataSetPtr ds = NewAnalyseDataSet(table.Record(1), VETRA_PARAMETERS_FILE, "Female",
                                              "White", "logit", "Archeological");
    Analyse(ds.get());
    return ds;
}

void BM_NewAnalyseDataSetAndAnalyse(benchmark::State& state)
{
    MemoryTable table = FullyScoredSkeleton();
    for (auto _ : state) {
        TAnalyseDataSetPtr ds = AnalyseFullSkeleton(table);
        benchmark::DoNotOptimize(ds->MLA);
    }
}
BENCHMARK(BM_NewAnalyseDataSetAndAnalyse)->Unit(benchmark::kMicrosecond);

// The two parts of the figure above: reading the file and the record, and the estimates.
void BM_NewAnalyseDataSet(benchmark::State& state)
{
    MemoryTable table = FullyScoredSkeleton();
    for (auto _ : state) {
        TAnalyseDataSetPtr ds = NewAnalyseDataSet(table.Record(1), VETRA_PARAMETERS_FILE, "Female",
                                                  "White", "logit", "Archeological");
        benchmark::DoNotOptimize(ds.get());
    }
}
BENCHMARK(BM_NewAnalyseDataSet)->Unit(benchmark::kMicrosecond);

void BM_Analyse(benchmark::State& state)
{
    MemoryTable table = FullyScoredSkeleton();
    TAnalyseDataSetPtr loaded = NewAnalyseDataSet(table.Record(1), VETRA_PARAMETERS_FILE, "Female",
                                                  "White", "logit", "Archeological");
    for (auto _ : state) {
        state.PauseTiming();
        auto ds = std::make_unique<TTransitionsAnalyseDataSet>(*loaded);
        state.ResumeTiming();
        Analyse(ds.get());
        benchmark::DoNotOptimize(ds->MLA);
    }
}
BENCHMARK(BM_Analyse)->Unit(benchmark::kMicrosecond);

// The fast path for stored results on the same data set (the exact path's
// figure is BM_Analyse just above).
void BM_AnalyseFast(benchmark::State& state)
{
    MemoryTable table = FullyScoredSkeleton();
    TAnalyseDataSetPtr loaded = NewAnalyseDataSet(table.Record(1), VETRA_PARAMETERS_FILE, "Female",
                                                  "White", "logit", "Archeological");
    bool certain = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto ds = std::make_unique<TTransitionsAnalyseDataSet>(*loaded);
        state.ResumeTiming();
        certain = AnalyseFast(*ds) && certain;
        benchmark::DoNotOptimize(ds->MLA);
    }
    if (!certain)
        state.SkipWithError("the fast path fell back on the benchmark record");
}
BENCHMARK(BM_AnalyseFast)->Unit(benchmark::kMicrosecond);

// A batch of varied records (random scorings of random density, both
// hazards), as `vetra-cli analyse` or a validation meets them: per record.
// state.range(0): 0 the exact path, 1 for stored results (the fast path, the
// exact path where it is not certain).
void BM_NewAnalyseDataSetAndAnalyseVaried(benchmark::State& state)
{
    Prng rng(4242);
    std::vector<MemoryTable> tables;
    for (int i = 0; i < 1000; ++i)
        tables.push_back(RandomSkeletons::RandomSkeleton(rng));
    const bool forResults = state.range(0) == 1;
    std::size_t next = 0;
    for (auto _ : state) {
        MemoryTable& table = tables[next];
        TAnalyseDataSetPtr ds =
            NewAnalyseDataSet(table.Record(7), VETRA_PARAMETERS_FILE, "Female", "White", "logit",
                              next % 2 ? "Forensic" : "Archeological");
        try {
            if (forResults)
                AnalyseForResults(ds.get());
            else if (ds)
                Analyse(ds.get());
        } catch (const EAssertionFailed&) {
            // an inconsistent random record: analysed up to the failure
        }
        benchmark::DoNotOptimize(ds.get());
        next = (next + 1) % tables.size();
    }
}
BENCHMARK(BM_NewAnalyseDataSetAndAnalyseVaried)
    ->ArgName("forResults")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

void BM_WriteAnalyseTree(benchmark::State& state)
{
    MemoryTable table = FullyScoredSkeleton();
    TAnalyseDataSetPtr ds = AnalyseFullSkeleton(table);
    const std::string path =
        (std::filesystem::temp_directory_path() / "vetra-engine-bench-TATree.txt").string();
    for (auto _ : state)
        WriteAnalyseTree(ds.get(), path);
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteAnalyseTree)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace vetra

BENCHMARK_MAIN();

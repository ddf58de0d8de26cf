// The differential check of the fast path: random records (fully scored,
// partly scored, single complexes, invalid ranges now and then; every
// sex/race column, both hazards; every parameter file given) are analysed on
// the exact path and on the fast path, both results are taken as their stored values,
// and every stored column is compared.
//
//   vetra_check_fast [--records N] [--seed S] PARAMETER_FILE...
//
// The records are shared among one thread per processor (VETRA_CHECK_THREADS=n
// to choose), each with a random stream of its own.
// Prints the records compared, those that differ (must be 0), the share that
// fell back to the exact path and the time of each path; exit status 1 when
// a record differs.

#include "AnalysisKernel.h"
#include "FastAnalyse.h"
#include "MemoryTable.h"
#include "Prng.h"
#include "RandomSkeleton.h"
#include "ResultWriter.h"
#include "ScoreCheck.h"
#include "TransitionsAnalyse.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vetra
{

namespace
{

using namespace RandomSkeletons;
using Clock = std::chrono::steady_clock;

// Scores that are stages of their traits only (as the score check lets
// through), at a density of its own: complete, partial, or one complex.
MemoryTable ValidSkeleton(Prng& rng, bool complete, const ParameterSet& parameters)
{
    MemoryTable t = MemoryTable::SkeletonLayout();
    t.AddRecord(7);
    t.Put("SKELETON_NAME", std::string("Check"));
    const int shape = complete ? 0 : 1 + Pick(rng, 3); // 1 partial, 2 no auricular, 3 one complex
    const int only = Pick(rng, 3);
    const double density = shape == 0 ? 1.0 : rng.uniform();
    auto scores = [&](const std::string& stem, const std::string& low, const std::string& upper,
                      int complex) {
        if ((shape == 3 && complex != only) || (shape == 2 && complex == 1))
            return;
        if (shape != 0 && rng.uniform() > density)
            return;
        const ParameterTrait* trait = parameters.FindTrait(stem);
        if (trait == nullptr)
            return;
        std::vector<int> stages;
        for (int score = 1; score <= 9; ++score)
            if (trait->PhaseOf[static_cast<std::size_t>(score)] != 0)
                stages.push_back(score);
        if (stages.empty())
            return;
        const std::size_t lo = static_cast<std::size_t>(Pick(rng, static_cast<int>(stages.size())));
        const std::size_t up = lo + static_cast<std::size_t>(Pick(rng, 3));
        t.Put(low, static_cast<long long>(stages[lo]));
        t.Put(upper, static_cast<long long>(up == lo || up >= stages.size() ? 0 : stages[up]));
    };
    for (const char* stem : PairedStems) {
        const std::string s = stem;
        const int complex = std::strncmp(stem, "DATA_PUB", 8) == 0 ? 0 : 1;
        scores(s, s + "_R_LOW", s + "_R_UPPER", complex);
        scores(s, s + "_L_LOW", s + "_L_UPPER", complex);
    }
    for (const char* stem : SingleStems) {
        const std::string s = stem;
        scores(s, s + "_LOW", s + "_UPPER", 2);
    }
    return t;
}

// A stored value as text: empty for null.
std::string Text(const std::optional<double>& value)
{
    return value ? std::to_string(*value) : std::string();
}

struct Tally {
    long long compared = 0, differing = 0, fellBack = 0, unscored = 0, refused = 0;
    double exactSeconds = 0, fastSeconds = 0;
    long long kindCount[4] = {}, kindFellBack[4] = {};
    bool setUpFailed = false;
};

std::mutex outputMutex;

// Records first, first + step, ... below records, from a stream of their own.
void CheckRecords(long long first, long long step, long long records, std::uint64_t seed,
                  const std::vector<std::string>& files, const std::vector<ParameterSet>& sets,
                  Tally& t)
{
    const char* const sexes[] = {"Female", "Male"};
    const char* const races[] = {"White", "Black"};
    const char* const hazards[] = {"Archeological", "Forensic"};
    Prng rng(seed + 7919 * static_cast<std::uint64_t>(first));
    for (long long n = first; n < records; n += step) {
        const std::size_t fileIndex = static_cast<std::size_t>(n) % files.size();
        const std::string& file = files[fileIndex];
        // Kinds: 0 fully scored, 1 partly scored or single complexes, 2 anything
        // (phases past the last stage, upside-down ranges: the exact path's alone).
        const int kind = static_cast<int>(n % 5) < 2 ? 0 : (n % 5 < 4 ? 1 : 2);
        MemoryTable table =
            kind == 2 ? RandomSkeleton(rng) : ValidSkeleton(rng, kind == 0, sets[fileIndex]);
        const char* sex = sexes[Pick(rng, 2)];
        const char* race = races[Pick(rng, 2)];
        const char* hazard = hazards[Pick(rng, 2)];
        TAnalyseDataSetPtr exact;
        try {
            exact = NewAnalyseDataSet(table.Record(7), file, sex, race, "logit", hazard);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
            t.setUpFailed = true;
            return;
        }
        if (!exact) {
            ++t.unscored;
            continue;
        }
        TTransitionsAnalyseDataSet fast = *exact;
        std::string exactFailure;
        auto t0 = Clock::now();
        try {
            Analyse(exact.get());
        } catch (const std::exception& e) {
            exactFailure = e.what();
        }
        auto t1 = Clock::now();
        const bool certain = AnalyseFast(fast);
        auto t2 = Clock::now();
        t.exactSeconds += std::chrono::duration<double>(t1 - t0).count();
        t.fastSeconds += std::chrono::duration<double>(t2 - t1).count();
        ++t.compared;
        const bool valid = kernel::PhaseRangesValid(exact->Complexes);
        ++t.kindCount[valid ? kind : 3];
        if (!certain) {
            ++t.fellBack;
            ++t.kindFellBack[valid ? kind : 3];
            continue;
        }
        if (!exactFailure.empty()) {
            ++t.refused;
            ++t.differing;
            std::lock_guard<std::mutex> lock(outputMutex);
            std::printf(
                "record %lld (%s): the exact path t.refused it (%s), the fast path did not\n", n,
                file.c_str(), exactFailure.c_str());
            continue;
        }
        const StoredResults a = StoreResults(exact.get());
        const StoredResults b = StoreResults(&fast);
        if (a != b) {
            ++t.differing;
            std::lock_guard<std::mutex> lock(outputMutex);
            std::printf("record %lld (%s, %s %s %s) differs:", n, file.c_str(), sex, race, hazard);
            for (std::size_t i = 0; i < std::min(a.Columns.size(), b.Columns.size()); ++i)
                if (a.Columns[i] != b.Columns[i])
                    std::printf(" [%s] exact %s fast %s", a.Columns[i].Name.c_str(),
                                Text(a.Columns[i].Value).c_str(), Text(b.Columns[i].Value).c_str());
            std::printf("\n");
        }
    }
}

} // namespace

} // namespace vetra

int main(int argc, char** argv)
{
    using namespace vetra;
    long long records = 20000;
    std::uint64_t seed = 20261217;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc)
            records = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else
            files.push_back(argv[i]);
    }
    if (files.empty() || records <= 0) {
        std::fprintf(stderr,
                     "usage: vetra_check_fast [--records N] [--seed S] PARAMETER_FILE...\n");
        return 2;
    }
    std::vector<ParameterSet> sets;
    for (const std::string& file : files)
        sets.push_back(ReadParameterSet(file));
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    if (const char* n = std::getenv("VETRA_CHECK_THREADS"))
        threads = static_cast<unsigned>(std::max(1, std::atoi(n)));
    std::vector<Tally> tallies(threads);
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i)
        workers.emplace_back(CheckRecords, static_cast<long long>(i),
                             static_cast<long long>(threads), records, seed, std::cref(files),
                             std::cref(sets), std::ref(tallies[i]));
    for (std::thread& w : workers)
        w.join();
    long long compared = 0, differing = 0, fellBack = 0, unscored = 0;
    double exactSeconds = 0, fastSeconds = 0;
    long long kindCount[4] = {}, kindFellBack[4] = {};
    for (const Tally& t : tallies) {
        if (t.setUpFailed)
            return 2;
        compared += t.compared;
        differing += t.differing;
        fellBack += t.fellBack;
        unscored += t.unscored;
        exactSeconds += t.exactSeconds;
        fastSeconds += t.fastSeconds;
        for (int k = 0; k < 4; ++k) {
            kindCount[k] += t.kindCount[k];
            kindFellBack[k] += t.kindFellBack[k];
        }
    }
    const double share = compared > 0 ? 100.0 * static_cast<double>(fellBack) / compared : 0.0;
    std::printf("records analysed: %lld (%lld unscored skipped)\n", compared, unscored);
    std::printf("records whose stored results differ: %lld\n", differing);
    std::printf("fell back to the exact path: %lld (%.2f %%)\n", fellBack, share);
    const char* const kinds[] = {"fully scored", "partly scored or single complexes",
                                 "random, valid ranges", "invalid ranges (exact path by design)"};
    for (int k = 0; k < 4; ++k)
        if (kindCount[k] > 0)
            std::printf("  %s: %lld records, %lld fell back (%.2f %%)\n", kinds[k], kindCount[k],
                        kindFellBack[k],
                        100.0 * static_cast<double>(kindFellBack[k]) / kindCount[k]);
    std::printf("exact path: %.1f us per record; fast path (fallbacks included in the exact "
                "figure only): %.1f us per record; speed-up %.1f x\n",
                1e6 * exactSeconds / static_cast<double>(compared),
                1e6 * fastSeconds / static_cast<double>(compared),
                fastSeconds > 0 ? exactSeconds / fastSeconds : 0.0);
    return differing == 0 ? 0 : 1;
}

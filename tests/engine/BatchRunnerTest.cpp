// The batch runner: records set up and analysed beside the caller, handed back
// in the order read, whatever the number of threads; failures stay with their
// record; the caller can end a batch; one thread rule.

#include "BatchRunner.h"
#include "EngineErrors.h"
#include "ParameterSet.h"
#include "ScoreCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vetra
{

namespace
{

// Feeds numbered, made-up records through BatchRunner and compares what comes back with the same
// records calculated one by one on the test's own thread. A record is derived wholly from its id,
// so both routes start from equal input and the id alone tells whether a failure, no result or a
// result is due. A run is driven by two callbacks: the reader fills a chunk and ends the input by
// leaving it empty, and the taker returns whether to go on. Finished records are reduced to an
// Outcome, which can be compared as a whole.
const std::string ParameterFile = VETRA_TEST_DATA_DIR "/examples/Parameters.dat";

const std::vector<RecordTrait>& Traits()
{
    static const std::vector<RecordTrait> traits = {
        {"DATA_PUB_RELIEF", true}, {"DATA_PUB_TEXTURE", true}, {"DATA_CRA_SANGITAL", false}};
    return traits;
}

const TParameterSource& Parameters()
{
    // Read on the first call and then kept, so all set-ups share one source. The language lets one
    // thread initialise a local static while others wait, which matters when set-up runs on
    // several threads at once.
    static const TParameterSource source = ReadParameterSource(ParameterFile);
    return source;
}

// Record id: its scores vary with the id; every seventh has none, every
// eleventh no sex.
RecordScores Record(int id)
{
    RecordScores r;
    r.SkeletonID = id;
    r.Name = "Burial " + std::to_string(id);
    r.Sex = id % 11 == 0 ? "" : id % 2 ? "Male" : "Female";
    r.Race = "White";
    r.Hazard = id % 3 ? "Forensic" : "Archeological";
    // Every score column of the parameter file, none scored.
    for (const ParameterComplex& complex : Parameters().Set->Complexes)
        for (const ParameterTrait& t : complex.Traits)
            for (const std::string side : {"_R", "_L", ""})
                if ((t.Sides != 1) != side.empty()) {
                    // A trait whose Sides is 1 takes the column without a suffix, any other the _R
                    // and _L columns. With Sides 1 the test reads false != side.empty(), which
                    // holds just for the empty suffix.
                    r.SetScore(t.Prefix + side + "_LOW", 0);
                    r.SetScore(t.Prefix + side + "_UPPER", 0);
                }
    // Must follow the zero fill, which would wipe these scores. Id 9 gets 1 + 4 = 5 for the relief
    // and 1 + 1 = 2 for the other trait; id 14 keeps its zeros.
    if (id % 7 != 0) {
        r.SetScore("DATA_PUB_RELIEF_R_LOW", 1 + id % 5);
        r.SetScore("DATA_CRA_SANGITAL_LOW", 1 + id % 4);
    }
    return r;
}

BatchSetUp ExampleSetUp()
{
    return [](const RecordScores& r) { return SetUpRecord(r, Traits(), Parameters()); };
}

// What a record of a batch came to: its results, or its failure's text.
struct Outcome {
    int id = 0;
    std::string failure;
    std::optional<StoredResults> results; // none: nothing scored

    // Compares member by member with no tolerance, so a batch result has to equal the lone one
    // exactly.
    bool operator==(const Outcome&) const = default;
};

std::string TextOf(const std::exception_ptr& failure)
{
    // The text can be reached only by throwing the exception again. The pointer must not be null,
    // so OutcomeOf tests it first.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    }
}

Outcome OutcomeOf(const BatchRecord& record)
{
    Outcome o;
    o.id = record.Values.SkeletonID;
    // A record with neither a failure nor a data set passes through all branches and keeps the
    // defaults, which stand for nothing scored.
    if (record.Failure)
        o.failure = "set-up: " + TextOf(record.Failure);
    else if (record.AnalysisFailure)
        o.failure = "analysis: " + TextOf(record.AnalysisFailure);
    else if (record.Calculation.DataSet)
        o.results = record.Calculation.Results;
    return o;
}

// Each record calculated by itself, in turn on this thread.
Outcome Alone(int id, bool resultsOnly)
{
    BatchRecord record;
    record.Values = Record(id);
    try {
        record.Calculation = ExampleSetUp()(record.Values);
        // Set-up gives no data set for a record without scores, such as id 7, so there is nothing
        // to analyse.
        if (record.Calculation.DataSet)
            AnalyseRecord(record.Calculation, resultsOnly);
    } catch (...) {
        record.Failure = std::current_exception();
    }
    return OutcomeOf(record);
}

// Runs a batch of ids 1..count and gives what Take saw, in its order.
std::vector<Outcome> RunBatch(BatchRunner& runner, int count)
{
    // Lives outside the reader so that each chunk goes on where the last one stopped. Once next
    // passes count, the chunk stays empty and the run ends; with count 0 that happens on the first
    // call.
    int next = 1;
    std::vector<Outcome> taken;
    const bool completed = runner.Run(
        [&](std::vector<BatchRecord>& chunk) {
            EXPECT_TRUE(chunk.empty());
            for (; next <= count && chunk.size() < runner.ChunkSize(); ++next)
                chunk.emplace_back().Values = Record(next);
        },
        [&](std::vector<BatchRecord>& chunk) {
            EXPECT_LE(chunk.size(), runner.ChunkSize());
            for (const BatchRecord& r : chunk)
                taken.push_back(OutcomeOf(r));
            return true;
        });
    EXPECT_TRUE(completed);
    return taken;
}

TEST(BatchRunner, RecordsComeBackInTheirOrderWithTheResultsOfEachAlone)
{
    struct Case {
        const char* name;
        unsigned threads;
        bool resultsOnly;
        int records;
    };
    // The sizes sit around the chunk of 32: 40 is one chunk and 8 records, 100 is three chunks and
    // 4, 33 spills a single record and 31 does not fill one chunk.
    const Case cases[] = {
        {"in turn, exact", 1, false, 40},       {"two threads, fast", 2, true, 100},
        {"three threads, exact", 3, false, 70}, {"five threads, fast", 5, true, 33},
        {"one chunk less one", 4, true, 31},    {"empty batch", 3, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchRunner runner(ExampleSetUp(), c.resultsOnly, c.threads);
        EXPECT_EQ(runner.ChunkSize(), 32u);
        const std::vector<Outcome> taken = RunBatch(runner, c.records);
        std::vector<Outcome> expected;
        for (int id = 1; id <= c.records; ++id)
            expected.push_back(Alone(id, c.resultsOnly));
        // Fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(taken.size(), expected.size());
        for (std::size_t i = 0; i < taken.size(); ++i)
            EXPECT_EQ(taken[i], expected[i]) << "record " << i + 1;
    }
}

TEST(BatchRunner, AFailureStaysWithItsRecord)
{
    BatchRunner runner(ExampleSetUp(), true, 3);
    const std::vector<Outcome> taken = RunBatch(runner, 40);
    ASSERT_EQ(taken.size(), 40u);
    for (const Outcome& o : taken) {
        SCOPED_TRACE(o.id);
        // Among 40 records, 11, 22 and 33 lack a sex and 7, 14, 21, 28 and 35 have no score. The
        // first id in both groups is 77, so no record here meets both conditions.
        if (o.id % 11 == 0)
            EXPECT_EQ(o.failure, "set-up: SEX is empty");
        else if (o.id % 7 == 0)
            EXPECT_EQ(o, (Outcome{o.id, "", std::nullopt}));
        else
            EXPECT_TRUE(o.results.has_value());
    }
    // A record the reader could not read is never set up.
    bool setUp = false;
    BatchRunner watched(
        [&](const RecordScores& r) {
            setUp = true;
            return SetUpRecord(r, Traits(), Parameters());
        },
        true, 2);
    std::vector<Outcome> read;
    bool once = false;
    watched.Run(
        [&](std::vector<BatchRecord>& chunk) {
            // The first call sees the old value false and adds the damaged record; the second sees
            // true and leaves the chunk empty, which ends the input.
            if (std::exchange(once, true))
                return;
            chunk.emplace_back().Failure =
                std::make_exception_ptr(std::runtime_error("row 1 is damaged"));
        },
        [&](std::vector<BatchRecord>& chunk) {
            read.push_back(OutcomeOf(chunk.at(0)));
            return true;
        });
    EXPECT_FALSE(setUp);
    ASSERT_EQ(read.size(), 1u);
    // A reader's error travels in the same field as a set-up error, hence the prefix.
    EXPECT_EQ(read[0].failure, "set-up: row 1 is damaged");
}

TEST(BatchRunner, TakeEndsTheBatch)
{
    for (const unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(threads);
        BatchRunner runner(ExampleSetUp(), true, threads);
        int next = 1;
        int takes = 0;
        std::vector<int> taken;
        const bool completed = runner.Run(
            [&](std::vector<BatchRecord>& chunk) {
                // 200 records make more than six chunks, so a stop after two comes from the taker
                // and not from the input running out.
                for (; next <= 200 && chunk.size() < runner.ChunkSize(); ++next)
                    chunk.emplace_back().Values = Record(next);
            },
            [&](std::vector<BatchRecord>& chunk) {
                for (const BatchRecord& r : chunk)
                    taken.push_back(r.Values.SkeletonID);
                // Gives true for the first chunk (1 < 2) and false for the second (2 < 2), so
                // exactly ids 1 to 64 are taken.
                return ++takes < 2;
            });
        EXPECT_FALSE(completed);
        EXPECT_EQ(takes, 2);
        ASSERT_EQ(taken.size(), 2 * runner.ChunkSize());
        for (std::size_t i = 0; i < taken.size(); ++i)
            EXPECT_EQ(taken[i], int(i) + 1);
        // Nothing is read beyond the chunk calculated while the second was taken.
        EXPECT_LE(next - 1, int(4 * runner.ChunkSize()));
    }
    // An exception from Take ends the run once the pool has let go of the chunks.
    BatchRunner runner(ExampleSetUp(), false, 3);
    int next = 1;
    // The taker spells out its bool return type because a body that only throws would be deduced
    // as void.
    EXPECT_THROW(
        runner.Run(
            [&](std::vector<BatchRecord>& chunk) {
                for (; next <= 100 && chunk.size() < runner.ChunkSize(); ++next)
                    chunk.emplace_back().Values = Record(next);
            },
            [&](std::vector<BatchRecord>&) -> bool { throw std::runtime_error("disk full"); }),
        std::runtime_error);
}

TEST(BatchRunner, OneThreadRule)
{
    // hardware_concurrency may return 0 when the number is unknown; the clamp makes that 1, and
    // turns 16 into 4.
    const unsigned processors = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    struct Case {
        const char* value; // nullptr: unset
        unsigned threads;
    };
    // Blanks around a number are accepted and 500 is cut to 64, while zero, negative, non-numeric
    // and empty values count as unset.
    const Case cases[] = {
        {nullptr, processors}, {"1", 1},          {"3", 3},           {" 7 ", 7},
        {"500", 64},           {"0", processors}, {"-2", processors}, {"two", processors},
        {"", processors}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            setenv("VETRA_ANALYSE_THREADS", c.value, 1);
        else
            unsetenv("VETRA_ANALYSE_THREADS");
        EXPECT_EQ(BatchThreads(), c.threads);
        // A runner built without a thread count has to follow the same rule as BatchThreads.
        EXPECT_EQ(BatchRunner(ExampleSetUp(), true).Threads(), c.threads);
    }
    // The last case leaves the variable set to an empty text, which later tests in this process
    // would inherit.
    unsetenv("VETRA_ANALYSE_THREADS");
}

} // namespace

} // namespace vetra

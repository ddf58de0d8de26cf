#pragma once
// A batch of records: each set up and analysed on a pool of threads, handed
// back chunk by chunk in the order the records were read. The caller reads
// and takes on its own thread (where its store lives) while the pool works on
// the chunk between them. vetra-cli analyse, validate and demography and the
// window's Calc All DB run on it.

#include "RecordCalculation.h"
#include "WorkerPool.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

namespace vetra
{

// Threads for a batch: the processors, at most four. VETRA_ANALYSE_THREADS=n
// sets the number (at most 64); 1 calculates each record in turn.
unsigned BatchThreads();

// One record of a batch, from its reading to its results.
struct BatchRecord {
    RecordScores Values;        // by the reader
    std::exception_ptr Failure; // of the reading or the set-up: not analysed
    TRecordCalculation Calculation;
    std::exception_ptr AnalysisFailure;
    std::size_t Row = 0; // for the reader: where the record came from
};

// The set-up of one record, on a pool thread: SetUpRecord or a caller's variant.
using BatchSetUp = std::function<TRecordCalculation(const RecordScores&)>;

class BatchRunner
{
public:
    // ResultsOnly: the stored results are all that is wanted (the fast path).
    BatchRunner(BatchSetUp SetUp, bool ResultsOnly, unsigned Threads = BatchThreads());

    // Records per chunk, on any number of threads.
    std::size_t ChunkSize() const { return Chunk; }
    unsigned Threads() const { return Count; }

    using Reader = std::function<void(std::vector<BatchRecord>& Chunk)>;
    using Taker = std::function<bool(std::vector<BatchRecord>& Chunk)>;

    // Read appends up to ChunkSize() records to an empty chunk and leaves it
    // empty at the end. Take gets each chunk, its records set up and analysed,
    // in the order read; false ends the batch (the chunk then being analysed
    // is waited for and dropped) and Run returns false. Read and Take run on
    // the calling thread, the set-ups and analyses beside them; a failure of a
    // record is kept in it, while an exception from Read or Take ends Run.
    bool Run(const Reader& Read, const Taker& Take);

private:
    void Calculate(BatchRecord& Record) const;

    BatchSetUp SetUp;
    bool ResultsOnly;
    unsigned Count;
    std::size_t Chunk;
    WorkerPool Pool;
};

} // namespace vetra

#include "BatchRunner.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace vetra
{

unsigned BatchThreads()
{
    if (const char* text = std::getenv("VETRA_ANALYSE_THREADS")) {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(text, &end, 10);
        while (end != nullptr && (*end == ' ' || *end == '\t'))
            ++end;
        if (errno == 0 && end != text && end != nullptr && *end == '\0' && n >= 1)
            return unsigned(std::min(n, 64L));
    }
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

namespace
{

// Records per chunk: enough to keep the threads busy while the caller takes
// the chunk before, and to spare the caller's store a commit per record when
// it calculates them in turn.
constexpr std::size_t RecordsPerChunk = 32;

} // namespace

BatchRunner::BatchRunner(BatchSetUp SetUp, bool ResultsOnly, unsigned Threads)
    : SetUp(std::move(SetUp)), ResultsOnly(ResultsOnly), Count(std::max(Threads, 1u)),
      Chunk(RecordsPerChunk),
      // Beside the threads that calculate, the caller reads and takes.
      Pool(Count == 1 ? 1 : Count + 1)
{
}

void BatchRunner::Calculate(BatchRecord& Record) const
{
    if (Record.Failure)
        return;
    try {
        Record.Calculation = SetUp(Record.Values);
    } catch (...) {
        Record.Failure = std::current_exception();
        return;
    }
    if (!Record.Calculation.DataSet)
        return;
    try {
        AnalyseRecord(Record.Calculation, ResultsOnly);
    } catch (...) {
        Record.AnalysisFailure = std::current_exception();
    }
}

bool BatchRunner::Run(const Reader& Read, const Taker& Take)
{
    using Records = std::vector<BatchRecord>;
    std::array<Records, 3> chunks;
    Records* current = &chunks[0];
    Records* next = &chunks[1];
    Records* previous = nullptr; // calculated, not yet taken
    Records* calculated = nullptr;
    const std::function<void(std::size_t)> calculate = [&](std::size_t i) {
        Calculate((*calculated)[i]);
    };
    // Whatever ends the run, the pool has let go of the chunks first.
    struct Waiter {
        WorkerPool& Pool;
        ~Waiter() { Pool.Wait(); }
    } waiter{Pool};
    const bool inTurn = Count == 1;
    Read(*current);
    while (!current->empty()) {
        calculated = current;
        Pool.Begin(current->size(), calculate);
        if (inTurn) {
            if (!Take(*current))
                return false;
        } else if (previous != nullptr && !Take(*previous)) {
            return false;
        }
        next->clear();
        Read(*next);
        Pool.Wait();
        // The chunk to read into next time: one already taken.
        Records* free = inTurn ? current : previous != nullptr ? previous : &chunks[2];
        previous = inTurn ? nullptr : current;
        current = next;
        next = free;
    }
    return previous == nullptr || Take(*previous);
}

} // namespace vetra

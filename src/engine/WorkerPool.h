#pragma once
// A few persistent threads that run the tasks of one batch side by side. The
// threads live as long as the pool, so whatever the engine keeps per thread
// (its caches) stays warm from one batch to the next.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vetra
{

class WorkerPool
{
public:
    // threads counts the calling thread: 1 runs every task on the caller.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool(); // waits for a batch begun and not yet waited for
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs task(i) for every i below count, the caller taking its share, and
    // returns when all have ended. A task must not throw; it keeps its
    // failures in its own results.
    void Run(std::size_t count, const std::function<void(std::size_t)>& task);

    // Hands the tasks to the pool's own threads (to the caller when there are
    // none, before returning) and returns; Wait() returns when they have all
    // ended. The task must stay alive until then.
    void Begin(std::size_t count, const std::function<void(std::size_t)>& task);
    void Wait();

    unsigned Threads() const { return static_cast<unsigned>(Workers.size()) + 1; }

private:
    void Work(unsigned index);
    void Share(std::size_t first, std::size_t step);
    void Hand(std::size_t count, const std::function<void(std::size_t)>& task, bool withCaller);

    std::vector<std::thread> Workers;
    std::mutex Mutex;
    std::condition_variable Start;
    std::condition_variable Done;
    const std::function<void(std::size_t)>* Task = nullptr;
    std::size_t Count = 0;
    bool CallerShares = false;
    unsigned long long Generation = 0;
    unsigned Running = 0;
    bool Stopping = false;
};

} // namespace vetra

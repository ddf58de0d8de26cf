#include "WorkerPool.h"

WorkerPool::WorkerPool(unsigned threads)
{
    for (unsigned i = 1; i < threads; ++i)
        Workers.emplace_back([this, i] { Work(i); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Stopping = true;
    }
    Start.notify_all();
    for (std::thread& t : Workers)
        t.join();
}

// Thread index takes tasks index, index + threads, ...: a fixed share, so
// that which thread runs a task does not depend on timing.
void WorkerPool::RunShare(unsigned index)
{
    const std::size_t step = Threads();
    for (std::size_t i = index; i < Count; i += step)
        (*Task)(i);
}

void WorkerPool::Run(std::size_t count, const std::function<void(std::size_t)>& task)
{
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Task = &task;
        Count = count;
        Running = static_cast<unsigned>(Workers.size());
        ++Generation;
    }
    Start.notify_all();
    RunShare(0);
    std::unique_lock<std::mutex> lock(Mutex);
    Done.wait(lock, [this] { return Running == 0; });
    Task = nullptr;
}

void WorkerPool::Work(unsigned index)
{
    unsigned long long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(Mutex);
            Start.wait(lock, [&] { return Stopping || Generation != seen; });
            if (Stopping)
                return;
            seen = Generation;
        }
        RunShare(index);
        {
            std::lock_guard<std::mutex> lock(Mutex);
            --Running;
        }
        Done.notify_one();
    }
}

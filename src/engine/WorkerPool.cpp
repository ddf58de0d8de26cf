/*
 * Splits a batch of indexed tasks among long-lived threads by fixed stride. Hand publishes the
 * batch under Mutex and raises Generation, which lets Work go on in the workers; the last one to
 * finish brings Running to 0 and releases Wait. A batch must be waited for before the next is
 * handed over, since both use the same fields.
 */
#include "WorkerPool.h"

namespace vetra
{

WorkerPool::WorkerPool(unsigned threads)
{
    for (unsigned i = 1; i < threads; ++i)
        Workers.emplace_back([this, i] { Work(i); });
}

WorkerPool::~WorkerPool()
{
    // Work tests Stopping before it takes a batch, so stopping first could drop one not yet picked
    // up.
    Wait();
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Stopping = true;
    }
    Start.notify_all();
    for (std::thread& t : Workers)
        t.join();
}

// Every thread takes a fixed share (first, first + step, ...), so that which
// thread runs a task does not depend on timing.
void WorkerPool::Share(std::size_t first, std::size_t step)
{
    for (std::size_t i = first; i < Count; i += step)
        (*Task)(i);
}

void WorkerPool::Hand(std::size_t count, const std::function<void(std::size_t)>& task,
                      bool withCaller)
{
    std::lock_guard<std::mutex> lock(Mutex);
    Task = &task;
    Count = count;
    CallerShares = withCaller;
    Running = static_cast<unsigned>(Workers.size());
    ++Generation;
}

void WorkerPool::Run(std::size_t count, const std::function<void(std::size_t)>& task)
{
    Hand(count, task, true);
    Start.notify_all();
    Share(0, Threads());
    Wait();
}

void WorkerPool::Begin(std::size_t count, const std::function<void(std::size_t)>& task)
{
    if (Workers.empty()) {
        for (std::size_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    Hand(count, task, false);
    Start.notify_all();
}

void WorkerPool::Wait()
{
    std::unique_lock<std::mutex> lock(Mutex);
    Done.wait(lock, [this] { return Running == 0; });
    Task = nullptr;
}

void WorkerPool::Work(unsigned index)
{
    unsigned long long seen = 0;
    for (;;) {
        std::size_t first = 0;
        std::size_t step = 0;
        {
            std::unique_lock<std::mutex> lock(Mutex);
            // Comparing generations keeps a thread from repeating a batch and lets one that missed
            // the notification still start.
            Start.wait(lock, [&] { return Stopping || Generation != seen; });
            if (Stopping)
                return;
            seen = Generation;
            // With three workers, worker 2 takes 2, 6, 10 when the caller shares, else 1, 4, 7.
            first = CallerShares ? index : index - 1;
            step = CallerShares ? Workers.size() + 1 : Workers.size();
        }
        Share(first, step);
        {
            std::lock_guard<std::mutex> lock(Mutex);
            --Running;
        }
        Done.notify_all();
    }
}

} // namespace vetra

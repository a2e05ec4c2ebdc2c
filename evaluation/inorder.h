#pragma once

#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace evaluation {

// Makes a part for each of count items on the machine's cores, and hands
// the parts to take on the calling thread, in the items' order. Only a few
// parts wait to be taken at any time, so a long list is never held whole.
// make(worker, i) runs on other threads: it must touch nothing it does not
// own but its Worker, which each thread makes for itself before its first
// item and ends after its last (a database connection of its own, say).
// An exception from make, for the first item in order that throws, or from
// take, stops the work and is thrown on once every thread has ended.
template<typename Part, typename Worker, typename Make, typename Take>
void forEachInOrderWith(int count, const Make &make, const Take &take, int threads = QThread::idealThreadCount())
{
    threads = std::min(count, threads);
    if (threads <= 1) {
        std::optional<Worker> worker;
        for (int i = 0; i < count; ++i) {
            if (!worker)
                worker.emplace();
            Part part = make(*worker, i);
            take(part);
        }
        return;
    }
    struct Made
    {
        std::optional<Part> part;
        std::exception_ptr error;
        bool done = false;
    };
    std::vector<Made> made(static_cast<size_t>(count));
    std::mutex mutex;
    std::condition_variable changed;
    const int ahead = 2 * threads; // parts made and not yet taken, at most
    int next = 0, taken = 0;
    bool stopping = false;

    const auto work = [&] {
        std::optional<Worker> worker;
        for (;;) {
            int i = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || next >= count || next < taken + ahead; });
                if (stopping || next >= count)
                    return;
                i = next++;
            }
            Made one;
            try {
                if (!worker)
                    worker.emplace();
                one.part.emplace(make(*worker, i));
            } catch (...) {
                one.error = std::current_exception();
            }
            one.done = true;
            {
                std::lock_guard lock(mutex);
                made[static_cast<size_t>(i)] = std::move(one);
            }
            changed.notify_all();
        }
    };
    // Every thread is stopped and joined however this function is left.
    struct Workers
    {
        std::vector<std::thread> threads;
        std::mutex &mutex;
        std::condition_variable &changed;
        bool &stopping;
        ~Workers()
        {
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            changed.notify_all();
            for (std::thread &t : threads)
                t.join();
        }
    } workers{{}, mutex, changed, stopping};
    for (int t = 0; t < threads; ++t)
        workers.threads.emplace_back(work);

    for (int i = 0; i < count; ++i) {
        Made one;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return made[static_cast<size_t>(i)].done; });
            one = std::move(made[static_cast<size_t>(i)]);
            taken = i + 1;
        }
        changed.notify_all();
        if (one.error)
            std::rethrow_exception(one.error);
        take(*one.part);
    }
}

// The same, where make(i) needs nothing of its own.
template<typename Part, typename Make, typename Take>
void forEachInOrder(int count, const Make &make, const Take &take, int threads = QThread::idealThreadCount())
{
    struct Nothing
    {
    };
    forEachInOrderWith<Part, Nothing>(
        count, [&](Nothing &, int i) { return make(i); }, take, threads);
}

} // namespace evaluation

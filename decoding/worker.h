// The one way work leaves the calling thread: a worker with a fixed number of threads and a
// bounded queue. Jobs start in the order they were given; each Submit returns a std::future, so
// a caller that keeps the futures in that order takes the results in that order too, and a job
// that throws hands its exception to whoever takes its result.
//
// The threads start with the first job, so an owner that never needs one costs nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace veltara::decoding {

class Worker {
  public:
    // threads: how many jobs run at once (at least 1); with one, jobs run one after another in
    // their order. capacity: how many jobs may wait to start (at least 1); Submit waits while
    // that many are waiting.
    explicit Worker(unsigned threads = 1, std::size_t capacity = 8);
    // Jobs that have not started are dropped (their futures report
    // std::future_errc::broken_promise); running ones are waited for.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    unsigned Threads() const { return threadCount_; }

    template <class F>
    auto Submit(F&& job) -> std::future<std::invoke_result_t<std::decay_t<F>&>> {
        auto [task, result] = Package(std::forward<F>(job));
        Enqueue(std::move(task), true);
        return std::move(result);
    }

    // The same, but without waiting: nothing when the queue is full, for a caller that would
    // rather do the job itself than wait for room.
    template <class F>
    auto TrySubmit(F&& job) -> std::optional<std::future<std::invoke_result_t<std::decay_t<F>&>>> {
        auto [task, result] = Package(std::forward<F>(job));
        if (!Enqueue(std::move(task), false)) {
            return std::nullopt;
        }
        return std::move(result);
    }

    // True once the destructor has begun: a long job may look at it and finish early.
    bool Closing() const;

  private:
    using Task = std::packaged_task<void()>;

    template <class F>
    static auto Package(F&& job) {
        using R = std::invoke_result_t<std::decay_t<F>&>;
        std::packaged_task<R()> inner(std::forward<F>(job));
        auto result = inner.get_future();
        Task task([inner = std::move(inner)]() mutable { inner(); });
        return std::pair{std::move(task), std::move(result)};
    }

    // Returns false (and leaves the task unrun) when wait is false and the queue is full.
    bool Enqueue(Task task, bool wait);
    void Run();

    const unsigned threadCount_;
    const std::size_t capacity_;
    // Everything below is guarded by mutex_; the queue's jobs belong to the worker until a
    // thread takes one out to run it.
    mutable std::mutex mutex_;
    std::condition_variable jobReady_;
    std::condition_variable roomFree_;
    std::deque<Task> queue_;
    bool closing_ = false;
    std::vector<std::thread> threads_;  // started by the first Enqueue, joined by the destructor
};

}  // namespace veltara::decoding

// The one way work leaves the calling thread: a worker with a fixed number of threads and a
// bounded queue. Jobs start in the order they were given; each Submit returns a std::future, so
// a caller that keeps the futures in that order takes the results in that order too, and a job
// that throws hands its exception to whoever takes its result. An owner that learns of a job's
// end through a message rather than its future gives SubmitReporting an end report instead: it
// runs however the job ended, with the reason when the job threw, so no end goes unsaid.
//
// The threads start with the first job, so an owner that never needs one costs nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace veltara::decoding {

// How a job given to SubmitReporting ended.
struct JobEnd {
    bool failed = false;  // the job threw
    std::string reason;   // what it threw, in words; empty when it returned
};

// What an exception says, in words: its what() for a standard one, else that it was not one.
std::string ReasonOf(std::exception_ptr error);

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

    // Runs job, then ended(JobEnd) on the worker's thread, whether the job returned or threw:
    // what it threw goes to ended as the reason, and no further. The future is ready once both
    // have run (it holds an exception only if ended itself threw). A job dropped by the
    // destructor before it started runs neither.
    template <class F, class E>
    std::future<void> SubmitReporting(F&& job, E&& ended) {
        return Submit([job = std::forward<F>(job), ended = std::forward<E>(ended)]() mutable {
            JobEnd end;
            try {
                job();
            } catch (...) {
                end.failed = true;
                end.reason = ReasonOf(std::current_exception());
            }
            ended(std::move(end));
        });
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

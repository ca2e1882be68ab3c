/*
 * Exercises a thread pool that runs submitted callables and hands each result, or exception, back
 * through a std::future. The tests drive it three ways: Submit, TrySubmit (which returns an empty
 * optional when the queue is full) and SubmitReporting, which also passes a JobEnd to a callback.
 * Several tests first pin a job on the single thread with a promise or a spin loop, so the queue's
 * state is known before the next call. Destroying the Worker lets the running job finish and
 * breaks the promises of the jobs still queued.
 */
#include "decoding/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using veltara::decoding::JobEnd;
using veltara::decoding::Worker;

// One pool shape, used as the test parameter: the number of worker threads and the queue capacity.
struct Shape {
    unsigned threads;
    std::size_t capacity;
};

// Lets gtest print a shape as, e.g., "1 thread queue 8" instead of raw bytes when a parameterized
// case fails.
void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.threads << (s.threads == 1 ? " thread" : " threads") << " queue " << s.capacity;
}

class WorkerShapes : public testing::TestWithParam<Shape> {};

TEST_P(WorkerShapes, EveryJobRunsOnceAndTheResultsComeBackInTheirOrder) {
    const Shape shape = GetParam();
    constexpr int kJobs = 200;
    // Atomics can be neither copied nor moved, so the vector is sized once here and never grown;
    // each job increments only its own slot.
    std::vector<std::atomic<int>> runs(kJobs);
    std::vector<std::future<int>> results;
    {
        // The inner scope destroys the worker before the run counts are read, so every run that
        // happened, however late, is counted.
        Worker worker(shape.threads, shape.capacity);
        for (int i = 0; i < kJobs; ++i) {
            results.push_back(worker.Submit([i, &runs] {
                runs[static_cast<std::size_t>(i)].fetch_add(1);
                return i * i;
            }));
        }
        for (int i = 0; i < kJobs; ++i) {
            // Futures are read in submission order. With several threads, jobs may finish out of
            // order, but each future still carries its own job's result; job 7, for example, gives
            // 49.
            EXPECT_EQ(results[static_cast<std::size_t>(i)].get(), i * i);
        }
    }
    for (int i = 0; i < kJobs; ++i) {
        EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "job " << i;
    }
}

// With a capacity of 1, the 200 submissions far exceed the queue; 8 threads with 64 slots cover
// heavy overlap.
INSTANTIATE_TEST_SUITE_P(Shapes, WorkerShapes,
                         testing::Values(Shape{1, 1}, Shape{1, 8}, Shape{2, 1}, Shape{3, 4},
                                         Shape{8, 64}));

TEST(Worker, OneThreadRunsTheJobsOneAfterAnotherInTheirOrder) {
    std::vector<int> log;  // written only by the jobs, which never overlap on one thread
    std::vector<std::future<void>> done;
    Worker worker(1, 3);
    for (int i = 0; i < 50; ++i) {
        // With one thread and a queue of 3, the log must still come out as 0..49, which shows FIFO
        // order across many refills of the queue.
        done.push_back(worker.Submit([i, &log] { log.push_back(i); }));
    }
    for (auto& d : done) {
        d.get();
    }
    std::vector<int> expected(50);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(log, expected);
}

TEST(Worker, TheQueueHoldsNoMoreThanItsCapacity) {
    constexpr std::size_t kCapacity = 3;
    Worker worker(1, kCapacity);
    std::promise<void> started;
    std::promise<void> gate;
    // A shared_future, so the job can hold its own copy while the test keeps the promise to open
    // the gate later.
    auto opened = gate.get_future().share();
    auto held = worker.Submit([&started, opened] {
        started.set_value();
        opened.wait();
    });
    started.get_future().wait();  // the thread is busy; the queue is empty

    std::vector<std::future<int>> queued;
    // Exactly kCapacity non-blocking submissions must find room, and the one after them must be
    // refused.
    for (std::size_t i = 0; i < kCapacity; ++i) {
        auto job = worker.TrySubmit([i] { return static_cast<int>(i); });
        ASSERT_TRUE(job.has_value()) << "job " << i << " found no room";
        queued.push_back(std::move(*job));
    }
    EXPECT_FALSE(worker.TrySubmit([] { return -1; }).has_value());

    // Opening the gate frees the thread, which then drains the queued jobs in order.
    gate.set_value();
    held.get();
    for (std::size_t i = 0; i < kCapacity; ++i) {
        EXPECT_EQ(queued[i].get(), static_cast<int>(i));
    }
    // Once drained, the queue accepts work again.
    auto after = worker.TrySubmit([] { return 7; });
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->get(), 7);
}

TEST(Worker, AJobsExceptionReachesItsFutureAndTheNextJobsStillRun) {
    Worker worker(1, 4);
    // The explicit -> int gives the future a result type; a body that only throws would otherwise
    // be deduced as void.
    auto failing = worker.Submit([]() -> int { throw std::runtime_error("disk gone"); });
    auto fine = worker.Submit([] { return std::string("after"); });
    // The later job first: by then the worker has let go of the failed one, so the exception
    // is read here only (the standard library's own reference counts are invisible to
    // ThreadSanitizer).
    EXPECT_EQ(fine.get(), "after");
    try {
        failing.get();
        FAIL() << "the exception was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk gone");
    }
}

// A job that throws, of whatever type, still reports its end, with the reason; the job after it
// runs and reports its own end.
TEST(Worker, AJobThatThrowsReportsItsEndWithTheReasonAndTheNextJobRuns) {
    // A thrown type unrelated to std::exception, which checks the catch-all path of the reason
    // text.
    struct NotStandard {};
    struct Row {
        const char* name;
        std::function<void()> job;
        bool failed;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {"out_of_range", [] { throw std::out_of_range("record number out of range"); }, true,
         "record number out of range"},
        {"runtime_error with no text", [] { throw std::runtime_error(""); }, true,
         "an unnamed failure"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, true, "not enough memory"},
        {"not a std::exception", [] { throw NotStandard{}; }, true,
         "an unknown failure (not a standard exception)"},
        {"an int", [] { throw 42; }, true, "an unknown failure (not a standard exception)"},
        {"returns", [] {}, false, ""},
    };
    // A capacity of 2 holds both submissions of one row even while the thread is busy.
    Worker worker(1, 2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The callback runs on the worker thread; this promise carries its JobEnd to the test
        // thread.
        std::promise<JobEnd> failedEnd;
        auto failed =
            worker.SubmitReporting(row.job, [&](JobEnd end) { failedEnd.set_value(end); });
        std::promise<JobEnd> nextEnd;
        // A plain bool: it is read only after next.get(), which orders the job's write before the
        // read.
        bool nextRan = false;
        auto next = worker.SubmitReporting([&] { nextRan = true; },
                                           [&](JobEnd end) { nextEnd.set_value(end); });
        const JobEnd end = failedEnd.get_future().get();
        EXPECT_EQ(end.failed, row.failed);
        EXPECT_EQ(end.reason, row.reason);
        // The exception went to the end report, not to a future nobody may be waiting on.
        EXPECT_NO_THROW(failed.get());
        const JobEnd after = nextEnd.get_future().get();
        EXPECT_NO_THROW(next.get());
        EXPECT_TRUE(nextRan);
        EXPECT_FALSE(after.failed);
        EXPECT_EQ(after.reason, "");
    }
}

TEST(Worker, ClosingWaitsForTheRunningJobAndDropsTheWaitingOnes) {
    auto worker = std::make_unique<Worker>(1, 4);
    const Worker* closing = worker.get();  // reset() empties the pointer before the destructor
    std::atomic<bool> firstFinished = false;
    std::atomic<int> laterRuns = 0;
    std::promise<void> started;
    // The first job holds the thread until the destructor has begun, so the others are still
    // waiting when it does.
    auto first = worker->Submit([&] {
        started.set_value();
        // Spins until the destructor has started and Closing() turns true. This is why the worker
        // is reached through the raw pointer after reset().
        while (!closing->Closing()) {
            std::this_thread::yield();
        }
        firstFinished = true;
    });
    std::vector<std::future<void>> later;
    for (int i = 0; i < 3; ++i) {
        later.push_back(worker->Submit([&laterRuns] { ++laterRuns; }));
    }
    // Waiting for started ensures the first job is running, not queued, when reset() begins.
    started.get_future().wait();
    worker.reset();

    EXPECT_TRUE(firstFinished);
    EXPECT_NO_THROW(first.get());
    // The three queued jobs were dropped: none ran, and each future reports broken_promise.
    EXPECT_EQ(laterRuns, 0);
    for (auto& job : later) {
        try {
            job.get();
            FAIL() << "a dropped job reported success";
        } catch (const std::future_error& e) {
            EXPECT_EQ(e.code(), std::future_errc::broken_promise);
        }
    }
}

TEST(Worker, ZeroThreadsOrCapacityMeanOne) {
    // Zero threads and zero capacity are each raised to one, so the pool still accepts and runs a
    // job.
    Worker worker(0, 0);
    EXPECT_EQ(worker.Threads(), 1u);
    EXPECT_FALSE(worker.Closing());
    auto job = worker.TrySubmit([] { return 5; });
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->get(), 5);
}

TEST(Worker, MoveOnlyJobsAndResultsPassThrough) {
    // The job captures a unique_ptr and returns it, so neither the callable nor the result may be
    // copied anywhere on the way.
    Worker worker;
    auto owned = std::make_unique<int>(41);
    auto result = worker.Submit([p = std::move(owned)]() mutable {
        ++*p;
        return std::move(p);
    });
    EXPECT_EQ(*result.get(), 42);
}

}  // namespace

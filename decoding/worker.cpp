/*
 * Runs submitted tasks on threads that share one mutex-guarded deque. Enqueue pushes a task and
 * wakes one thread. Run pops tasks in order and frees room. The destructor sets closing_, empties
 * the queue and joins the threads.
 */
#include "decoding/worker.h"

#include <algorithm>
#include <new>

namespace veltara::decoding {

std::string ReasonOf(std::exception_ptr error) {
    if (!error) {
        return {};
    }
    try {
        // Rethrowing is the only way to learn the exception's type; each catch turns one kind into
        // words, so nothing escapes.
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& e) {
        const std::string what = e.what();
        return what.empty() ? std::string("an unnamed failure") : what;
    } catch (...) {
        return "an unknown failure (not a standard exception)";
    }
}

// Zero threads or zero capacity become 1, so Worker(0, 0) runs one job at a time with one waiting.
Worker::Worker(unsigned threads, std::size_t capacity)
    : threadCount_(std::max(1u, threads)), capacity_(std::max<std::size_t>(1, capacity)) {}

Worker::~Worker() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        // Swapping under the lock empties the queue so no thread can take another job; the tasks
        // die with dropped after the joins.
        dropped.swap(queue_);
    }
    // Both waits test closing_, so waking everyone ends each Run loop and releases any Enqueue
    // still waiting for room.
    jobReady_.notify_all();
    roomFree_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
    // The dropped tasks go here, outside the lock: destroying one breaks its promise.
}

bool Worker::Closing() const {
    std::lock_guard lock(mutex_);
    return closing_;
}

bool Worker::Enqueue(Task task, bool wait) {
    {
        std::unique_lock lock(mutex_);
        if (wait) {
            roomFree_.wait(lock, [this] { return closing_ || queue_.size() < capacity_; });
        } else if (queue_.size() >= capacity_) {
            return false;
        }
        // A caller woken by closing rather than by room lands here too.
        if (closing_) {
            return true;  // dropped: the future reports the broken promise
        }
        queue_.push_back(std::move(task));
        // The threads start on the first push, inside the lock, so the job is already queued when
        // a thread first takes the lock.
        if (threads_.empty()) {
            threads_.reserve(threadCount_);
            for (unsigned i = 0; i < threadCount_; ++i) {
                threads_.emplace_back([this] { Run(); });
            }
        }
    }
    jobReady_.notify_one();
    return true;
}

void Worker::Run() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            jobReady_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            // Closing wins over a non-empty queue, which the destructor has already emptied.
            if (closing_) {
                return;
            }
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Room is freed before the job runs, so a blocked Submit can queue while this one runs.
        roomFree_.notify_one();
        task();  // an exception goes into the job's future
    }
}

}  // namespace veltara::decoding

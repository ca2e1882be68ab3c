#include "cli/csv_pipeline.h"

#include <algorithm>

#include "decoding/field_table.h"

namespace veltara::cli {

CsvPipeline::CsvPipeline(const exports::CsvWriter& writer, OutputFile& output, unsigned workers)
    : writer_(writer), output_(output), maxInFlight_(2 * std::max(1u, workers) + 2) {
    for (unsigned i = 0; i < std::max(1u, workers); ++i) {
        workers_.emplace_back([this] { Work(); });
    }
}

CsvPipeline::~CsvPipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    jobReady_.notify_all();
    for (auto& t : workers_) {
        t.join();
    }
}

void CsvPipeline::Add(std::span<const std::uint8_t> logBytes) {
    if (!current_) {
        if (spare_.empty()) {
            current_ = std::make_unique<Batch>();
            current_->bytes.reserve(kBatchRecords * decoding::kLogBytesMax);
        } else {
            current_ = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    current_->bytes.insert(current_->bytes.end(), logBytes.begin(), logBytes.end());
    current_->lengths.push_back(static_cast<std::uint8_t>(logBytes.size()));
    if (current_->lengths.size() == kBatchRecords) {
        Submit();
    }
}

void CsvPipeline::Submit() {
    if (!current_ || current_->lengths.empty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(current_.get());
        inFlight_.push_back(std::move(current_));
    }
    jobReady_.notify_one();
    WriteFinished(false);
}

void CsvPipeline::WriteFinished(bool waitForAll) {
    for (;;) {
        std::unique_ptr<Batch> batch;
        {
            std::unique_lock lock(mutex_);
            if (inFlight_.empty()) {
                return;
            }
            const bool mustWait = waitForAll || inFlight_.size() >= maxInFlight_;
            if (!inFlight_.front()->done) {
                if (!mustWait) {
                    return;
                }
                batchDone_.wait(lock, [this] { return inFlight_.front()->done; });
            }
            batch = std::move(inFlight_.front());
            inFlight_.pop_front();
        }
        output_.WriteBlock(batch->text);
        batch->bytes.clear();
        batch->lengths.clear();
        batch->text.clear();
        batch->done = false;
        spare_.push_back(std::move(batch));
    }
}

void CsvPipeline::Finish() {
    Submit();
    WriteFinished(true);
}

void CsvPipeline::Work() {
    for (;;) {
        Batch* batch = nullptr;
        {
            std::unique_lock lock(mutex_);
            jobReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return;
            }
            batch = jobs_.front();
            jobs_.pop_front();
        }
        batch->text.reserve(batch->lengths.size() * 256);
        const std::uint8_t* p = batch->bytes.data();
        for (const std::uint8_t length : batch->lengths) {
            writer_.AppendFrameRecord(batch->text, {p, length});
            p += length;
        }
        {
            std::lock_guard lock(mutex_);
            batch->done = true;
        }
        batchDone_.notify_all();
    }
}

}  // namespace veltara::cli

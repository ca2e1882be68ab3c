/*
 * Turns accepted frames into CSV text on worker threads while keeping the output in the order the
 * frames arrived. Add appends a record's bytes, length and optional time to the batch being
 * filled, and hands the batch on once it holds kBatchRecords records. Submit queues the batch with
 * its future, and WriteFinished writes finished batches from the front of that queue, blocking
 * only when the queue is full or at Finish. Written batches are cleared into spare_ and reused, so
 * their reserved buffers are allocated once.
 */
#include "cli/csv_pipeline.h"

#include <algorithm>
#include <chrono>

#include "decoding/field_table.h"

namespace veltara::cli {

CsvPipeline::CsvPipeline(const exports::CsvWriter& writer, OutputFile& output, unsigned workers,
                         bool withTime)
    : writer_(writer),
      output_(output),
      maxInFlight_(2 * std::max(1u, workers) + 2),
      withTime_(withTime),
      worker_(std::max(1u, workers), maxInFlight_) {}

CsvPipeline::~CsvPipeline() {
    // A pipeline left without Finish (an error on the way) writes nothing more, but its jobs
    // must be done with the batches before they go.
    for (auto& job : inFlight_) {
        if (job.formatted.valid()) {
            // wait, unlike get, does not rethrow a job's exception, so the destructor cannot
            // throw.
            job.formatted.wait();
        }
    }
}

void CsvPipeline::Add(std::span<const std::uint8_t> logBytes,
                      std::optional<std::int64_t> receptionTime) {
    if (!current_) {
        if (spare_.empty()) {
            current_ = std::make_unique<Batch>();
            // Reserving room for a full batch of the longest records means inserting bytes never
            // reallocates, even for a fresh batch.
            current_->bytes.reserve(kBatchRecords * decoding::kLogBytesMax);
        } else {
            current_ = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    current_->bytes.insert(current_->bytes.end(), logBytes.begin(), logBytes.end());
    // The lengths let the job walk the concatenated bytes record by record.
    current_->lengths.push_back(static_cast<std::uint8_t>(logBytes.size()));
    if (withTime_) {
        current_->times.push_back(receptionTime.value_or(kNoTime));
    }
    if (current_->lengths.size() == kBatchRecords) {
        Submit();
    }
}

void CsvPipeline::Submit() {
    // current_ is null after a full batch was just submitted, so Finish then has nothing extra to
    // queue.
    if (!current_ || current_->lengths.empty()) {
        return;
    }
    // The raw pointer stays valid after current_ is moved into inFlight_, because moving the
    // unique_ptr does not move the Batch itself.
    Batch* batch = current_.get();
    auto formatted = worker_.Submit([this, batch] {
        batch->text.reserve(batch->lengths.size() * 256);
        const std::uint8_t* p = batch->bytes.data();
        for (std::size_t k = 0; k < batch->lengths.size(); ++k) {
            if (!batch->times.empty()) {
                const std::int64_t time = batch->times[k];
                exports::CsvWriter::AppendTimeItem(
                    batch->text, time == kNoTime ? std::nullopt : std::optional(time));
            }
            writer_.AppendFrameRecord(batch->text, {p, batch->lengths[k]});
            p += batch->lengths[k];
        }
    });
    // Moving current_ leaves it null, so the next Add takes a spare batch or makes a new one.
    inFlight_.push_back(InFlight{std::move(current_), std::move(formatted)});
    WriteFinished(false);
}

void CsvPipeline::WriteFinished(bool waitForAll) {
    while (!inFlight_.empty()) {
        auto& front = inFlight_.front();
        // With a limit of 10, the 10th batch in flight makes this block on the front job until the
        // count is back to 9.
        const bool mustWait = waitForAll || inFlight_.size() >= maxInFlight_;
        if (!mustWait &&
            front.formatted.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return;
        }
        // get leaves the future invalid even when it throws, which is why the destructor checks
        // valid() before waiting.
        front.formatted.get();  // rethrows what went wrong in the job
        std::unique_ptr<Batch> batch = std::move(front.batch);
        inFlight_.pop_front();
        output_.WriteBlock(batch->text);
        batch->bytes.clear();
        batch->lengths.clear();
        batch->times.clear();
        batch->text.clear();
        // clear keeps each vector's capacity, so a reused batch needs no new allocation.
        spare_.push_back(std::move(batch));
    }
}

void CsvPipeline::Finish() {
    Submit();
    WriteFinished(true);
}

}  // namespace veltara::cli

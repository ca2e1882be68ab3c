#include "cli/csv_pipeline.h"

#include <algorithm>
#include <chrono>

#include "decoding/field_table.h"

namespace veltara::cli {

CsvPipeline::CsvPipeline(const exports::CsvWriter& writer, OutputFile& output, unsigned workers)
    : writer_(writer),
      output_(output),
      maxInFlight_(2 * std::max(1u, workers) + 2),
      worker_(std::max(1u, workers), maxInFlight_) {}

CsvPipeline::~CsvPipeline() {
    // A pipeline left without Finish (an error on the way) writes nothing more, but its jobs
    // must be done with the batches before they go.
    for (auto& job : inFlight_) {
        if (job.formatted.valid()) {
            job.formatted.wait();
        }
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
    Batch* batch = current_.get();
    auto formatted = worker_.Submit([this, batch] {
        batch->text.reserve(batch->lengths.size() * 256);
        const std::uint8_t* p = batch->bytes.data();
        for (const std::uint8_t length : batch->lengths) {
            writer_.AppendFrameRecord(batch->text, {p, length});
            p += length;
        }
    });
    inFlight_.push_back(InFlight{std::move(current_), std::move(formatted)});
    WriteFinished(false);
}

void CsvPipeline::WriteFinished(bool waitForAll) {
    while (!inFlight_.empty()) {
        auto& front = inFlight_.front();
        const bool mustWait = waitForAll || inFlight_.size() >= maxInFlight_;
        if (!mustWait &&
            front.formatted.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return;
        }
        front.formatted.get();  // rethrows what went wrong in the job
        std::unique_ptr<Batch> batch = std::move(front.batch);
        inFlight_.pop_front();
        output_.WriteBlock(batch->text);
        batch->bytes.clear();
        batch->lengths.clear();
        batch->text.clear();
        spare_.push_back(std::move(batch));
    }
}

void CsvPipeline::Finish() {
    Submit();
    WriteFinished(true);
}

}  // namespace veltara::cli

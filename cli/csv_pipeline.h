// CSV output of the command-line tool on several cores: the decoding thread hands the kept
// bytes of accepted frames over in batches, the worker's threads turn batches into text, and
// the batches are written in their order. Memory stays bounded by the batches in flight.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/output_file.h"
#include "decoding/worker.h"
#include "export/csv_writer.h"

namespace veltara::cli {

// Used from one thread (the decoding one); only the text of a batch is made elsewhere.
class CsvPipeline {
  public:
    // withTime: the lines of the form with times (their reception time first), as Add gives.
    CsvPipeline(const exports::CsvWriter& writer, OutputFile& output, unsigned workers,
                bool withTime = false);
    ~CsvPipeline();
    CsvPipeline(const CsvPipeline&) = delete;
    CsvPipeline& operator=(const CsvPipeline&) = delete;

    // logBytes: a record's kept frame bytes (position 18 onward); receptionTime counts only in
    // the form with times.
    void Add(std::span<const std::uint8_t> logBytes,
             std::optional<std::int64_t> receptionTime = std::nullopt);
    // Writes everything still in flight, in order.
    void Finish();

  private:
    struct Batch {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> lengths;
        std::vector<std::int64_t> times;  // in the form with times; kNoTime for none
        std::string text;
    };
    // A batch handed to the worker: its job writes only the batch's text, and the pipeline
    // touches the batch again only after taking the job's result.
    struct InFlight {
        std::unique_ptr<Batch> batch;
        std::future<void> formatted;
    };
    static constexpr std::size_t kBatchRecords = 4096;
    static constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

    void Submit();
    void WriteFinished(bool waitForAll);

    const exports::CsvWriter& writer_;  // owned by the caller; only read, by every thread
    OutputFile& output_;                // owned by the caller; written on the decoding thread
    std::size_t maxInFlight_;
    bool withTime_;
    std::unique_ptr<Batch> current_;             // being filled by Add
    std::deque<InFlight> inFlight_;              // in output order
    std::vector<std::unique_ptr<Batch>> spare_;  // written batches, ready to be filled again
    // Declared last, so that it stops before the batches its jobs write into go.
    decoding::Worker worker_;
};

}  // namespace veltara::cli

// CSV output of the command-line tool on several cores: the decoding thread hands the kept
// bytes of accepted frames over in batches, workers turn batches into text, and the batches
// are written in their order. Memory stays bounded by the batches in flight.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cli/output_file.h"
#include "export/csv_writer.h"

namespace veltara::cli {

class CsvPipeline {
  public:
    CsvPipeline(const exports::CsvWriter& writer, OutputFile& output, unsigned workers);
    ~CsvPipeline();
    CsvPipeline(const CsvPipeline&) = delete;
    CsvPipeline& operator=(const CsvPipeline&) = delete;

    // logBytes: a record's kept frame bytes (position 18 onward).
    void Add(std::span<const std::uint8_t> logBytes);
    // Writes everything still in flight, in order, and stops the workers.
    void Finish();

  private:
    struct Batch {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> lengths;
        std::string text;
        bool done = false;
    };
    static constexpr std::size_t kBatchRecords = 4096;

    void Submit();
    void WriteFinished(bool waitForAll);
    void Work();

    const exports::CsvWriter& writer_;
    OutputFile& output_;
    std::size_t maxInFlight_;
    std::unique_ptr<Batch> current_;
    std::deque<std::unique_ptr<Batch>> inFlight_;  // in output order
    std::deque<Batch*> jobs_;
    std::vector<std::unique_ptr<Batch>> spare_;
    std::mutex mutex_;
    std::condition_variable jobReady_;
    std::condition_variable batchDone_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace veltara::cli

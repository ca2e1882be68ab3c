// The events command: the limit events of the captures of one load, one JSON object a line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame_source.h"
#include "cli/output_file.h"
#include "decoding/limit_events.h"
#include "decoding/limits.h"
#include "decoding/passes.h"
#include "decoding/time_stamp.h"

namespace veltara::cli {

// Hands every accepted frame to the split and the event scan as the decoder stores it.
class EventSink final : public decoding::RecordSink {
  public:
    EventSink(decoding::PassSplitter& passes, decoding::LimitEventScanner& events)
        : passes_(passes), events_(events) {}

    void StoreRecord(std::string_view timeStamp, std::span<const std::uint8_t> frame) override {
        const auto time = times_.Read(timeStamp);
        const bool startsPass = passes_.AddRecord(time);
        events_.AddRecord(decoding::LogBytesOf(frame), time, startsPass);
        if (AfterRecord) {
            AfterRecord();
        }
    }

    std::function<void()> AfterRecord;  // after each record, when set

  private:
    decoding::PassSplitter& passes_;
    decoding::LimitEventScanner& events_;
    decoding::ReceptionTimeReader times_;
};

// One event as a JSON object, LF included: "quantity", "state", "first_record", "first_time",
// "last_record", "last_time", "records", "worst_value", "worst_record", "open", "pass" (1-based)
// and "file" (fileJson, already a JSON string). Times are ISO 8601 UTC, null for a record
// without one.
std::string LimitEventLine(const decoding::LimitEvent& event, std::size_t pass,
                           std::string_view fileJson);

// Decodes the sources (capture files, an archive range) in the order given as one load and
// writes a line per limit event to output, in the order the events started, each once it has
// ended (the ones still open at the end last, marked open). reportError gets the message of
// every source that could not be read. Returns 0, or 1 when a source could not be read.
int WriteLimitEvents(const decoding::LimitTable& limits, const FrameSources& sources,
                     OutputFile& output,
                     const std::function<void(const std::string&)>& reportError);

}  // namespace veltara::cli

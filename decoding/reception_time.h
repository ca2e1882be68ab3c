// Reception times as numbers: the time stamp texts that records keep ("2026-03-14 08:15:02.250
// UTC") read into milliseconds since 1970-01-01 00:00 UTC, and written back as ISO 8601 for the
// exports ("2026-03-14T08:15:02.250Z"). The pass split, the limit events and the CSV with times
// all read a record's time through here, so that they agree on which records have one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltara::decoding {

// The reception time of a time stamp: the date and time of day ("YYYY-MM-DD hh:mm:ss" with an
// optional fraction, digits past the milliseconds cut off) that stand right before its first
// " UTC", the rule by which the chart reads the same texts; nothing when the text has no such
// time (an empty stamp, a logger's free text).
std::optional<std::int64_t> ReceptionMilliseconds(std::string_view timeStamp);

// "YYYY-MM-DDThh:mm:ss.mmmZ" written at p, which must have room for kIsoUtcLength characters;
// returns the end. Years before 0 or after 9999 do not fit four digits and are clamped to
// the nearest time that does.
inline constexpr std::size_t kIsoUtcLength = 24;
char* WriteIsoUtc(char* p, std::int64_t milliseconds);
std::string IsoUtcText(std::int64_t milliseconds);

// "hh:mm:ss" of the time of day, for short texts such as "since 08:31:02 UTC".
std::string TimeOfDayText(std::int64_t milliseconds);

// Reads the reception times of records one after another. Consecutive records usually share
// their stamp (the logger writes one per frame or fewer, the store keeps one copy of a repeated
// text), so the text of the last call is remembered and a repeat is not read again.
class ReceptionTimeReader {
  public:
    std::optional<std::int64_t> Read(std::string_view timeStamp);

  private:
    std::string last_;
    std::optional<std::int64_t> lastTime_;
    bool any_ = false;
};

}  // namespace veltara::decoding

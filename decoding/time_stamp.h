// Reception times in the forms this program meets them.
//
// - The logger's text stamp: "YYYY-MM-DD hh:mm:ss.mmm UTC", the first ";"-separated field of a
//   time-stamp frame (command byte 9). Stamps written by other tools may carry text before the
//   date, whole seconds or up to nine fraction digits; the date and time that stand right
//   before the first " UTC" are the reception time.
// - The binary stamp of gr-satellites: exactly 8 data bytes after the command byte,
//   milliseconds since 1970-01-01 00:00 UTC, big-endian. Every such stamp of a four-digit
//   year starts with zero bytes, and no text stamp starts with one, so eight bytes with a
//   leading zero are the binary form even where the other bytes happen to spell "UTC".
// - SatNOGS exports: "YYYY-MM-DD HH:MM:SS" (UTC, no zone written).
// - ISO 8601 with milliseconds and the zone letter: "2026-03-16T08:09:30.250Z".
// - Milliseconds since 1970-01-01 00:00 UTC, the common measure of all of them.
//
// A record's reception time is read from its stamp text by StampMilliseconds (through a
// ReceptionTimeReader when records are read in turn), the rule of the chart's time axis too, so
// that the chart, the pass split, the limit events and the CSV with times agree on which
// records have a time.
//
// Dates are of the proleptic Gregorian calendar with four-digit years (0000-9999).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltara::decoding {

inline constexpr std::size_t kBinaryTimeStampLength = 8;

// 9999-12-31 23:59:59.999 UTC, the last time whose year fits four digits.
inline constexpr std::uint64_t kLastFourDigitYearMilliseconds = 253402300799999ull;

// "YYYY-MM-DD hh:mm:ss.mmm UTC"; nullopt past kLastFourDigitYearMilliseconds.
std::optional<std::string> FormatUtcMilliseconds(std::uint64_t milliseconds);

// "YYYY-MM-DDThh:mm:ss.mmmZ"; nullopt before 1970 or past kLastFourDigitYearMilliseconds.
std::optional<std::string> FormatIso8601(std::int64_t milliseconds);

// The eight bytes of a binary stamp (without the command byte).
std::array<std::uint8_t, kBinaryTimeStampLength> EncodeBinaryTimeStamp(std::uint64_t milliseconds);

// Whether the data bytes of a time-stamp frame are a binary stamp by their shape: exactly
// eight bytes with a leading zero byte. Such bytes are never read as text.
bool IsBinaryTimeStamp(std::span<const std::uint8_t> data);

// The milliseconds of eight data bytes (big-endian); nullopt for any other length.
std::optional<std::uint64_t> ReadBinaryTimeStamp(std::span<const std::uint8_t> data);

// The reception time of a stamp as it stands in the text before its first " UTC".
struct StampTime {
    bool hasDate = false;  // without a date only the time of day is known
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;              // 0-60; a leap second counts as the first of the next minute
    std::uint32_t fraction = 0;  // the digits after the point as an integer
    int fractionDigits = 0;      // 0-9
};

// Reads "[text ][YYYY-MM-DD ]hh:mm:ss[.f] UTC...": the last word before the first " UTC" is the
// time of day, the word before it the date when it looks like one. Nothing when the time of
// day is missing or out of range, or a date is out of range.
std::optional<StampTime> ParseStampTime(std::string_view stamp);

// Milliseconds since 1970 of a stamp with a date (fraction digits past the third are cut).
std::optional<std::int64_t> StampMilliseconds(std::string_view stamp);

// Seconds since 1970 of a stamp with a date, the whole fraction kept: the time axis' key.
std::optional<double> StampSeconds(std::string_view stamp);

// "hh:mm" of a stamp's time of day, with or without a date before it: the hours and minutes of
// a record's label on the record axis. Loggers that write no date, or a date in another form
// ("16.03.2026"), still give the time of day of their records.
std::optional<std::string> HourMinuteLabel(std::string_view stamp);

// The logger's text stamp "YYYY-MM-DD hh:mm:ss.000 UTC" of a SatNOGS time
// "YYYY-MM-DD HH:MM:SS"; nothing for any other text.
std::optional<std::string> StampFromSatnogsTime(std::string_view text);

// Milliseconds since 1970 of "YYYY-MM-DDThh:mm:ss[.f]Z" (ISO 8601 in UTC, the form
// FormatIso8601 writes, fraction digits past the third cut); nothing for any other text.
std::optional<std::int64_t> ParseIso8601(std::string_view text);

// "YYYY-MM-DDThh:mm:ss.mmmZ" written at p, which must have room for kIsoUtcLength characters;
// returns the end. Unlike FormatIso8601 it takes times before 1970 too, and years before 0 or
// after 9999, which do not fit four digits, are clamped to the nearest time that does: the
// CSV's time column is written this way, without a text per record.
inline constexpr std::size_t kIsoUtcLength = 24;
char* WriteIsoUtc(char* p, std::int64_t milliseconds);
std::string IsoUtcText(std::int64_t milliseconds);

// "hh:mm:ss" of the time of day, for short texts such as "since 08:31:02 UTC".
std::string TimeOfDayText(std::int64_t milliseconds);

// Reads the reception times (StampMilliseconds) of records one after another. Consecutive
// records usually share their stamp (the logger writes one per frame or fewer, the store keeps
// one copy of a repeated text), so the text of the last call is remembered and a repeat is not
// read again.
class ReceptionTimeReader {
  public:
    std::optional<std::int64_t> Read(std::string_view timeStamp);

  private:
    std::string last_;
    std::optional<std::int64_t> lastTime_;
    bool any_ = false;
};

// The year of a millisecond count (years before 1 are 0, -1, ...).
std::int64_t UtcYear(std::int64_t milliseconds);

// Days from 1970-01-01 to a date; the date must be valid.
std::int64_t DaysFromCivil(int year, int month, int day);

}  // namespace veltara::decoding

// Reception times in the forms this program meets them. This file is the one place where a
// time is read from text, where dates are turned into days and back, and where ISO 8601 is
// written: the chart, the archive, the SiDS sender, the CLI and the window all call it, so
// that one stamp gives one time everywhere.
//
// - The logger's text stamp: "YYYY-MM-DD hh:mm:ss.mmm UTC", the first ";"-separated field of a
//   time-stamp frame (command byte 9). Stations write other forms too; the stamp grammar
//   (ParseStampTime) reads
//     [text ]DATE[ |T]hh:mm:ss[.f...][ ]UTC[rest]
//   where DATE is "YYYY-MM-DD" or "DD.MM.YYYY", the text before the date is a station's
//   prefix or any other word, the fraction has any number of digits (those past the third
//   are cut), and what follows "UTC" (reception fields such as "437.425 MHz;+9800 Hz") is
//   not read, unless it continues the zone's name ("UTC+2", "UTCX"): such a zone is not UTC.
//   A stamp with a time of day but no date ("08:09:30.250 UTC") has no absolute time: it
//   labels its records but gives them no reception time.
//   A leap second ":60" is the first second of the next minute ("23:59:60.500" is 00:00:00.500
//   of the next day): times stay in order and every reader gives it the same time.
// - The binary stamp of gr-satellites: exactly 8 data bytes after the command byte,
//   milliseconds since 1970-01-01 00:00 UTC, big-endian. Every such stamp of a four-digit
//   year starts with zero bytes, and no text stamp starts with one, so eight bytes with a
//   leading zero are the binary form even where the other bytes happen to spell "UTC".
// - SatNOGS exports: "YYYY-MM-DD HH:MM:SS" (UTC, no zone written).
// - ISO 8601 with milliseconds and the zone letter: "2026-03-16T08:09:30.250Z".
// - A time a person types (Go to time, --from/--to, the web view's from= and to=), read by
//   ParseUtcInput.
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

// The reception time of a stamp as the stamp grammar reads it (see above).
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

// Reads a stamp by the grammar above: the first "UTC" that ends a time of day counts; the word
// before the time is its date when it looks like one (a word that looks like a date but is
// none, "2026-02-30", makes the stamp give nothing). Nothing when no "UTC" follows a time of
// day in range.
std::optional<StampTime> ParseStampTime(std::string_view stamp);

// Milliseconds since 1970 of a stamp's time (fraction digits past the third are cut); nothing
// without a date.
std::optional<std::int64_t> StampTimeMilliseconds(const StampTime& time);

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

// Milliseconds since 1970 of a SatNOGS time "YYYY-MM-DD HH:MM:SS"; nothing for any other text.
std::optional<std::int64_t> SatnogsTimeMilliseconds(std::string_view text);

// Milliseconds since 1970 of "YYYY-MM-DDThh:mm:ss[.f]Z" (ISO 8601 in UTC, the form
// FormatIso8601 writes, fraction digits past the third cut); nothing for any other text.
std::optional<std::int64_t> ParseIso8601(std::string_view text);

// A time in UTC as a person types it:
//   DATE[(T| )hh:mm[:ss[.f...]][Z| UTC]]   or, on a given day,   hh:mm[:ss[.f...]][Z| UTC]
// with DATE "YYYY-MM-DD" (a person's "03.04.2026" is read either way round, so only the ISO
// order is taken), blanks around it and between date and time allowed. A date alone is its
// midnight. This takes what csv --time and events write
// ("2026-03-16T08:09:30.250Z") and a logger's stamp as records show it
// ("2026-03-16 08:09:30.250 UTC"), and a leap second as stamps do.
struct UtcInput {
    std::int64_t milliseconds = 0;
    bool timeOfDayOnly = false;  // no date was typed: the time was taken on `day`
};
// `day` is any time of the day that a time of day alone is taken on; without it a time of day
// alone gives nothing.
std::optional<UtcInput> ParseUtcInput(std::string_view text,
                                      std::optional<std::int64_t> day = std::nullopt);

// The logger's stamp "YYYY-MM-DD hh:mm:ss.mmm UTC" (or "YYYY-MM-DD hh:mm:ss UTC" without
// milliseconds) of a time of the four-digit years, written by hand for readers that write one
// per frame; empty for any other time.
std::string StampText(std::int64_t milliseconds, bool withMilliseconds);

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

// The civil date of the proleptic Gregorian calendar and days since 1970-01-01, both ways.
// These two are the program's only date arithmetic.
struct CivilDate {
    std::int64_t year = 1970;
    int month = 1;
    int day = 1;
};
// Days from 1970-01-01 to a date; the date must be valid.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
CivilDate CivilFromDays(std::int64_t days);

}  // namespace veltara::decoding

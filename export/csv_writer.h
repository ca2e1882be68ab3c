// The CSV text of a load: one header line of the 34 captions, then one line per record of its
// 34 values with two decimals. Every item is followed by ";" and every line ends in CR LF, the
// way spreadsheets of the operators' stations read it. The form with times puts the record's
// reception time in front, as ISO 8601 UTC with milliseconds, so that a sheet can be placed in
// time; the legacy columns follow unchanged. Pure text, no files: the window and the
// command-line tool each write it their own way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decoding/field_table.h"

namespace veltara::exports {

class CsvWriter {
  public:
    explicit CsvWriter(char decimalSeparator = '.') : separator_(decimalSeparator) {}

    // The header line, CR LF included.
    static std::string Header();
    // The header line of the form with times: "Time (UTC);" and then Header().
    static std::string HeaderWithTime();
    // The first item of a line of the form with times: "2026-03-16T08:09:30.250Z;" of a
    // reception time (decoding::StampMilliseconds of the record's time stamp), or ";" alone
    // for a record without one.
    static void AppendTimeItem(std::string& out, std::optional<std::int64_t> receptionTime);
    // Appends one record's line, CR LF included, straight from its kept frame bytes (position
    // 18 onward): the integers that the frame carries are written without a detour through
    // reals.
    void AppendFrameRecord(std::string& out, std::span<const std::uint8_t> logBytes) const;

  private:
    char separator_;
};

// The path with the file name's extension (after its last ".", never one of a directory nor
// the leading dot of a hidden file) replaced by extension, or extension appended where the
// name has none. Both "/" and "\\" end a directory: stations name captures either way.
std::string WithExtension(std::string_view path, std::string_view extension);

// The CSV file beside a capture.
std::string CsvPathFor(std::string_view capturePath);

}  // namespace veltara::exports

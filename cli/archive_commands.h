// The archive on the command line: `import`, and csv, records, frames and summary reading a
// time range of an archive (--archive) in place of capture files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltara::cli {

// The exit code of an archive command line; nullopt when the command line is not one (then
// RunTlm handles it).
std::optional<int> RunArchiveCommand(int argc, const char* const* argv);

// The station that frames are stored under: given (--station), else STATION of conf.ini, else
// the host name.
std::string StationName(const char* argv0, const std::string& given);
// StationName when the archive can take it; nullopt after saying why not (a name that is not
// UTF-8 or longer than 64 bytes, from --station or conf.ini).
std::optional<std::string> CheckedStationName(const char* argv0, const std::string& given);

// "YYYY-MM-DD[Thh:mm[:ss]]" in UTC as milliseconds since 1970; nullopt for anything else.
std::optional<std::int64_t> ParseRangeTime(std::string_view text);

}  // namespace veltara::cli

// The archive on the command line: `import`, and csv, records, frames and summary reading a
// time range of an archive (--archive) in place of capture files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/range_time.h"

namespace veltara::cli {

// The exit code of an archive command line; nullopt when the command line is not one (then
// RunTlm handles it).
std::optional<int> RunArchiveCommand(int argc, const char* const* argv);

// The station that frames are stored under: given (--station), else STATION of conf.ini, else
// the host name.
std::string StationName(const char* argv0, const std::string& given, bool* cutSaid = nullptr);
// StationName when the archive can take it; nullopt after saying why not (a name that is not
// UTF-8 or longer than 64 bytes, from --station or conf.ini).
std::optional<std::string> CheckedStationName(const char* argv0, const std::string& given,
                                              bool* cutSaid = nullptr);

// The archive to use: given (--archive), else ARCHIVE of conf.ini (a relative path taken
// from that conf.ini's folder), else the default SQLite file.
std::string ArchiveUrl(const char* argv0, const std::string& given, bool* cutSaid = nullptr);

// Every KEY = value line of conf.ini, in order (WEBHOOK lines, for instance).
std::vector<std::string> ConfigValues(const char* argv0, std::string_view key);

}  // namespace veltara::cli

// The archive on the command line: `import`, the archive range that csv, records, frames,
// summary and events read in place of capture files (--archive), and the archive and station
// of conf.ini.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame_source.h"
#include "cli/tlm_options.h"

namespace veltara::cli {

// import: the captures into the archive (--archive, else conf.ini's, else the default) under
// the station (--station, else conf.ini's, else the host name). Returns the exit code.
int RunImport(const Arguments& args, int argc, const char* const* argv);

// The range of --archive, --from, --to and --station as a frame source, the archive opened
// read-only; nullptr, with the reason said, when it cannot be opened.
std::unique_ptr<FrameSource> OpenArchiveRange(const Arguments& args);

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

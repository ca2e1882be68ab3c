// The byte rules of the operators' settings files (conf.ini, limits.ini), shared by the window
// and veltara-tlm so that a file means the same to both.
//
// Only a regular file is read: a FIFO or a device would block or never end. At most
// kSettingsSizeLimit bytes are read, and of a longer file only the lines that end within them:
// a cut-off value would be a different setting. A UTF-8 byte-order mark before the first line
// is skipped (editors on Windows write one). Lines end in CR, LF or CR LF.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace veltara::decoding {

// A settings file is a few lines; anything near this size is something else.
inline constexpr std::size_t kSettingsSizeLimit = 64 * 1024;

enum class SettingsFileStatus {
    Missing,     // nothing of that name
    NotRegular,  // a folder, FIFO, device...
    Unreadable,  // exists but could not be opened or read; `error` says why
    Read,
};

struct SettingsFileBytes {
    SettingsFileStatus status = SettingsFileStatus::Missing;
    std::string text;   // whole lines only when `cut`
    bool cut = false;   // the file is longer than kSettingsSizeLimit
    std::string error;  // the system's reason when Unreadable
};

SettingsFileBytes ReadSettingsFile(const std::filesystem::path& path);

// Calls `line` for every line of a settings text, with its 1-based number, the byte-order mark
// skipped and without its line end. An empty text is one empty line.
void ForEachSettingsLine(
    std::string_view text,
    const std::function<void(std::string_view line, std::size_t number)>& line);

// Calls `setting` for every "KEY = value" line of a conf.ini text, in order, by the rules that
// the window and veltara-tlm share: an empty line or one whose first character is "#" is a
// comment, a line without "=" is ignored, and key and value are trimmed of spaces (not tabs).
// The key is as written: compare it with SameSettingKey.
void ForEachSetting(std::string_view text,
                    const std::function<void(std::string_view key, std::string_view value,
                                             std::size_t number)>& setting);

// Whether two keys are the same setting: ASCII letters compare without regard to case.
bool SameSettingKey(std::string_view a, std::string_view b);

}  // namespace veltara::decoding

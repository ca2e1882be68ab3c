/*
 * Reads a settings file within a size bound and splits its text into numbered lines and "key =
 * value" settings. ReadSettingsFile checks the path's type before it opens the file, and reports
 * the outcome as a status with an error text. ForEachSetting runs over ForEachSettingsLine and
 * hands each trimmed key and value to its callback; keys are then matched with SameSettingKey.
 */
#include "decoding/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace veltara::decoding {

SettingsFileBytes ReadSettingsFile(const std::filesystem::path& path) {
    SettingsFileBytes result;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // status() sets ec for a missing path too, so not_found must be tested first, or a missing
    // file would be reported as Unreadable.
    if (status.type() == std::filesystem::file_type::not_found) {
        return result;
    }
    if (ec) {
        result.status = SettingsFileStatus::Unreadable;
        result.error = ec.message();
        return result;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        result.status = SettingsFileStatus::NotRegular;
        return result;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.status = SettingsFileStatus::Unreadable;
        result.error = errno != 0 ? std::generic_category().message(errno) : "cannot be opened";
        return result;
    }
    // Asking for one byte more than the limit shows that a file is longer, with no separate size
    // query.
    std::string text(kSettingsSizeLimit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        result.status = SettingsFileStatus::Unreadable;
        result.error = "read error";
        return result;
    }
    // A short file ends in eof and fail but not bad, so it still counts as read; gcount is the
    // number of bytes that arrived.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kSettingsSizeLimit) {
        text.resize(kSettingsSizeLimit);
        // No partial line is kept. A limit's worth of bytes without any CR or LF leaves an empty
        // text, which is still Read, with cut set.
        const std::size_t lastEnd = text.find_last_of("\r\n");
        text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
        result.cut = true;
    }
    result.text = std::move(text);
    result.status = SettingsFileStatus::Read;
    return result;
}

void ForEachSettingsLine(
    std::string_view text,
    const std::function<void(std::string_view line, std::size_t number)>& line) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::size_t begin = 0;
    std::size_t number = 1;
    while (begin <= text.size()) {
        std::size_t end = begin;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        line(text.substr(begin, end - begin), number);
        if (end >= text.size()) {
            break;
        }
        // CR LF is one line end; a lone CR or a lone LF is one as well.
        begin =
            end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
        ++number;
    }
}

void ForEachSetting(std::string_view text,
                    const std::function<void(std::string_view key, std::string_view value,
                                             std::size_t number)>& setting) {
    const auto trim = [](std::string_view t) {
        while (!t.empty() && t.front() == ' ') {
            t.remove_prefix(1);
        }
        while (!t.empty() && t.back() == ' ') {
            t.remove_suffix(1);
        }
        return t;
    };
    ForEachSettingsLine(text, [&](std::string_view line, std::size_t number) {
        const std::size_t eq = line.find('=');
        if (line.empty() || line.front() == '#' || eq == std::string_view::npos) {
            return;
        }
        // Only the first "=" splits, so "a = b=c" gives key "a" and value "b=c"; only a "#" in the
        // very first column makes a comment.
        setting(trim(line.substr(0, eq)), trim(line.substr(eq + 1)), number);
    });
}

bool SameSettingKey(std::string_view a, std::string_view b) {
    // Only 'a' to 'z' are shifted; any other byte, including those above 127, must match exactly.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace veltara::decoding

/*
 * Resolves the archive and station for the command line, runs `import`, and serves an archive
 * range to the reading commands. RunImport resolves the archive URL and the checked station name,
 * then turns on stop signals, opens the archive and feeds each capture to one Importer in order,
 * printing one block per file. Both lookups go through ConfigValueList, which reads the first
 * conf.ini it can read. A single cutSaid flag is passed along all of them, so an oversized
 * conf.ini is reported once per command. OpenArchiveRange wraps a read-only archive and a
 * time/station range in ArchiveSource, which decodes and summarises that range as if it were a
 * capture file.
 */
#include "cli/archive_commands.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_stream.h"
#include "archive/importer.h"
#include "archive/schema.h"
#include "cli/stop_signal.h"
#include "cli/tlm_commands.h"
#include "decoding/settings_file.h"

namespace veltara::cli {

namespace {

// Writes the bytes as given, with no format parsing and no added line end.
void Print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Uses the /proc/self/exe link where it exists, so a program started through a symlink or PATH
// still finds its own folder; otherwise argv0 is made absolute against the current directory.
std::string ProgramDirectory(const char* argv0) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        exe = std::filesystem::absolute(argv0 != nullptr ? argv0 : "", ec);
    }
    return exe.parent_path().string();
}

// Every KEY = value of conf.ini in order (the program's folder first, then the user's
// configuration folder), by the same line rules as the window; folder is set to that
// conf.ini's folder. A conf.ini longer than what is read is said once (cutSaid), as the window
// and share say it: a line beyond would be missed without a word.
std::vector<std::string> ConfigValueList(const char* argv0, std::string_view key,
                                         std::string* folder, bool* cutSaid = nullptr) {
    // The program's folder comes first, so its conf.ini hides the user's.
    std::vector<std::filesystem::path> places = {std::filesystem::path(ProgramDirectory(argv0)) /
                                                 "conf.ini"};
    // A relative XDG_CONFIG_HOME is ignored and HOME is used instead.
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config != nullptr && config[0] == '/') {
        places.push_back(std::filesystem::path(config) / "veltara" / "conf.ini");
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        places.push_back(std::filesystem::path(home) / ".config" / "veltara" / "conf.ini");
    }
    for (const auto& place : places) {
        const auto file = decoding::ReadSettingsFile(place);
        // Missing or unreadable files are skipped, so the next place is tried.
        if (file.status != decoding::SettingsFileStatus::Read) {
            continue;
        }
        // The flag is shared by every lookup of one command, so a long file is reported at most
        // once however many keys are read.
        if (file.cut && cutSaid != nullptr && !*cutSaid) {
            *cutSaid = true;
            PrintError(place.string() + " is longer than " +
                       std::to_string(decoding::kSettingsSizeLimit / 1024) +
                       " KiB: only its first " +
                       std::to_string(decoding::kSettingsSizeLimit / 1024) +
                       " KiB were read (a setting beyond them, such as ARCHIVE or STATION, is not "
                       "seen)");
        }
        std::vector<std::string> values;
        // Keys are compared with SameSettingKey, and repeated keys are kept in file order.
        decoding::ForEachSetting(file.text,
                                 [&](std::string_view k, std::string_view value, std::size_t) {
                                     if (decoding::SameSettingKey(k, key)) {
                                         values.emplace_back(value);
                                     }
                                 });
        // Only written when a conf.ini was read, so the caller's folder stays unchanged when none
        // exists.
        if (folder != nullptr) {
            *folder = place.parent_path().string();
        }
        // This returns even when the key is absent from this file, so a program-folder conf.ini
        // without ARCHIVE hides an ARCHIVE in the user's conf.ini.
        return values;  // the first conf.ini found is the one that counts
    }
    return {};
}

// The last KEY = value of conf.ini.
std::string ConfigValue(const char* argv0, std::string_view key, std::string* folder = nullptr,
                        bool* cutSaid = nullptr) {
    // With "STATION = a" then "STATION = b" this returns "b"; with no such line it returns an
    // empty string.
    auto values = ConfigValueList(argv0, key, folder, cutSaid);
    return values.empty() ? std::string() : std::move(values.back());
}

std::string HostName() {
#if defined(__unix__) || defined(__APPLE__)
    char name[256] = {};
    // Passing one byte less than the buffer keeps the final zero even if gethostname truncates
    // without terminating.
    if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
        return name;
    }
#else
    if (const char* name = std::getenv("COMPUTERNAME"); name != nullptr && name[0] != '\0') {
        return name;
    }
#endif
    return "unknown";
}

void AppendCount(std::string& out, std::string_view label, std::uint64_t value) {
    out.append("  ").append(label).append(":");
    // Pads the label to a fixed column: "frames" (6 bytes) gets 12 spaces, so values line up; a
    // label of 18 bytes or more, such as "over 1 MiB, not stored", gets a single space.
    out.append(label.size() < 18 ? 18 - label.size() : 1, ' ');
    out.append(std::to_string(value)).push_back('\n');
}

}  // namespace

int RunImport(const Arguments& args, int argc, const char* const* argv) {
    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    bool cutSaid = false;
    // Both lookups come before stop signals are caught and before the archive is opened, so a bad
    // station name exits with 2 having touched nothing.
    const std::string url = ArchiveUrl(argv0, args.archive, &cutSaid);
    const auto checked = CheckedStationName(argv0, args.station, &cutSaid);
    if (!checked) {
        return 2;
    }
    const std::string& station = *checked;
    // From here a stop request (Ctrl+C, SIGTERM) ends every wait, for the server, its answer or
    // another writer's lock, and the file under way is rolled back whole.
    CatchStopSignals();
    archive::OpenOptions open;
    // Lets a wait during opening end on Ctrl+C or SIGTERM.
    open.stopRequested = [] { return StopRequested(); };
    std::unique_ptr<archive::Archive> store;
    try {
        store = archive::OpenArchive(url, open);
    } catch (const archive::ArchiveStopped&) {
        PrintError("interrupted before the archive was open: nothing was imported");
        return 1;
    } catch (const archive::ArchiveError& e) {
        PrintError(e.what());
        return 1;
    }
    Print(TerminalText("archive " + store->Name() + ", station " + station) + "\n");
    std::fflush(stdout);

    archive::ImportOptions options;
    options.station = station;
    options.stopRequested = [] { return StopRequested(); };
    archive::Importer importer(*store, options);
    int exitCode = 0;
    // Files are taken in order. Unreadable and unrecognised files set exit 1 and the run goes on,
    // but a Failed file ends the run at once and later files are not tried.
    for (const std::string& path : args.captures) {
        const archive::FileImport r = importer.ImportFile(path);
        // The block is built first and printed once, so an unreadable file prints only its error,
        // without the heading line.
        std::string out = TerminalText(path) + "\n";
        switch (r.outcome) {
            case archive::FileOutcome::Unchanged:
                out += "  imported before and unchanged: skipped\n";
                break;
            case archive::FileOutcome::Unreadable:
                PrintError("cannot read " + path + ": " + r.error);
                exitCode = 1;
                continue;
            case archive::FileOutcome::Failed:
                // The heading is flushed before the error, so the message follows its file's name.
                Print(out);
                std::fflush(stdout);
                PrintError(path + ": " +
                           (r.stopped || StopRequested() ? std::string("interrupted")
                                                         : "not imported: " + r.error) +
                           "; the archive is as it was before this file");
                return 1;
            // A grown file reports where reading resumed, then falls through to the same counts as
            // a fresh import.
            case archive::FileOutcome::Continued:
                out += "  grown since the last import: read on from byte " +
                       std::to_string(r.fromOffset) + "\n";
                [[fallthrough]];
            case archive::FileOutcome::Imported:
                if (r.unrecognised) {
                    Print(out);
                    std::fflush(stdout);
                    PrintError(path +
                               " is neither a KISS capture nor a SatNOGS export: nothing imported");
                    exitCode = 1;
                    continue;
                }
                AppendCount(out, "frames", r.frames);
                AppendCount(out, "new frames", r.newFrames);
                AppendCount(out, "already there", r.knownFrames);
                AppendCount(out, "records", r.records);
                // Bad lines and overlong frames appear only when there are some.
                if (r.badLines > 0) {
                    AppendCount(out, "bad lines", r.badLines);
                }
                if (r.overlongFrames > 0) {
                    AppendCount(out, "over 1 MiB, not stored", r.overlongFrames);
                }
                if (r.unfinishedLine) {
                    out +=
                        "  the last line has no line end yet: it is read when the file has "
                        "grown\n";
                }
                break;
        }
        Print(out);
        std::fflush(stdout);
    }
    return exitCode;
}

namespace {

// The archive range as the one "file" of a reading command.
class ArchiveSource final : public FrameSource {
  public:
    ArchiveSource(std::unique_ptr<archive::Archive> store, archive::Range range)
        : store_(std::move(store)), range_(std::move(range)) {}
    std::string Name() const override { return store_->Name(); }
    decoding::FileResult Decode(decoding::CaptureDecoder& decoder) override {
        // Each decode reads the range stored at construction, so the range cannot change between
        // Name, Decode and AppendSummary.
        return archive::DecodeArchiveRange(*store_, range_, decoder);
    }
    void AppendSummary(std::string& out) override {
        archive::ArchiveCounts counts;
        // If the counts cannot be read, the error is printed and the summary gets no archive
        // section; out is left as it was.
        try {
            counts = store_->Counts(range_);
        } catch (const archive::ArchiveError& e) {
            PrintError(e.what());
            return;
        }
        out.append("\nstations\n");
        for (const archive::StationCount& s : counts.stations) {
            out.append("  ").append(TerminalText(s.name)).append(":");
            // Same column padding as AppendCount, measured in bytes of the station name.
            out.append(s.name.size() < 18 ? 18 - s.name.size() : 1, ' ');
            out.append(std::to_string(s.frames)).append(" frames, ");
            out.append(std::to_string(s.receptions)).append(" receptions\n");
        }
        AppendCount(out, "frames", counts.frames);
        AppendCount(out, "heard by several", counts.sharedFrames);
    }

  private:
    std::unique_ptr<archive::Archive> store_;
    archive::Range range_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenArchiveRange(const Arguments& args) {
    std::unique_ptr<archive::Archive> store;
    try {
        // A read makes nothing: no file, no table; a stop signal ends it as it ends any read.
        const archive::ArchiveLocation location = archive::ParseLocation(args.archive);
        archive::OpenOptions open;
        open.readOnly = true;
        store = archive::OpenArchive(location, open);
    } catch (const archive::ArchiveError& e) {
        PrintError(e.what());
        return nullptr;
    }
    archive::Range range;
    range.fromMs = args.fromMs;
    range.toMs = args.toMs;
    range.station = args.station;
    return std::make_unique<ArchiveSource>(std::move(store), std::move(range));
}

std::string ArchiveUrl(const char* argv0, const std::string& given, bool* cutSaid) {
    // An --archive value is returned untouched, even a relative path; only conf.ini paths are
    // rebased.
    if (!given.empty()) {
        return given;
    }
    // A relative path in conf.ini is taken from its folder, as its other paths are.
    std::string folder;
    std::string url = ConfigValue(argv0, "ARCHIVE", &folder, cutSaid);
    try {
        if (!url.empty()) {
            // Only a relative SQLite target is joined to conf.ini's folder: a conf.ini in /opt/v
            // whose ARCHIVE names the target data/a.db gives /opt/v/data/a.db.
            auto location = archive::ParseLocation(url);
            if (location.engine == archive::ArchiveLocation::Engine::Sqlite &&
                std::filesystem::path(location.target).is_relative()) {
                url = (std::filesystem::path(folder) / location.target).string();
            }
        }
    } catch (const archive::ArchiveError&) {
        // said when the archive is opened
    }
    // An absent or empty ARCHIVE falls back to the default file.
    return url.empty() ? archive::DefaultArchivePath() : url;
}

std::vector<std::string> ConfigValues(const char* argv0, std::string_view key) {
    // No cutSaid is passed, so a long conf.ini is not reported by this lookup.
    return ConfigValueList(argv0, key, nullptr);
}

std::string StationName(const char* argv0, const std::string& given, bool* cutSaid) {
    // A non-empty --station wins; then the last STATION of conf.ini; then the host name.
    std::string station = given.empty() ? ConfigValue(argv0, "STATION", nullptr, cutSaid) : given;
    return station.empty() ? HostName() : station;
}

std::optional<std::string> CheckedStationName(const char* argv0, const std::string& given,
                                              bool* cutSaid) {
    // conf.ini is read here only to name the source in the error message; the shared cutSaid keeps
    // this extra read from repeating the length warning.
    const bool fromConfig =
        given.empty() && !ConfigValue(argv0, "STATION", nullptr, cutSaid).empty();
    std::string station = StationName(argv0, given, cutSaid);
    if (const std::string problem = archive::StationNameProblem(station); !problem.empty()) {
        // The name in the message is cut to its first 80 bytes, with "..." added when longer.
        PrintError(std::string(!given.empty() ? "--station"
                               : fromConfig   ? "STATION of conf.ini"
                                              : "the host name") +
                   ": the station name \"" + archive::ShownName(station.substr(0, 80)) +
                   (station.size() > 80 ? "...\" " : "\" ") + problem +
                   "; a station name is UTF-8 text of at most " +
                   std::to_string(archive::kMaxStationNameBytes) + " bytes");
        return std::nullopt;
    }
    return station;
}

}  // namespace veltara::cli

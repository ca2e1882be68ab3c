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

constexpr std::string_view kImportUsage =
    "Usage: veltara-tlm import [--archive URL] [--station NAME] CAPTURE...\n"
    "       veltara-tlm records|csv|frames|summary --archive URL [--from TIME] [--to TIME]\n"
    "                          [--station NAME] [OPTIONS]\n"
    "\n"
    "import stores every frame of the captures in the mission archive, with the station that\n"
    "heard it; a file imported before is skipped, one that grew is read on. The other\n"
    "commands read a time range of the archive as if it were one capture file.\n"
    "\n"
    "  --archive URL  a path or sqlite:PATH (SQLite), postgresql://USER@HOST/DB or\n"
    "                 \"host=... dbname=...\" (PostgreSQL; the password comes from ~/.pgpass or\n"
    "                 PGPASSWORD). Default: ARCHIVE of conf.ini, else\n"
    "                 ~/.local/share/veltara/archive.sqlite\n"
    "  --station NAME the receiving station (import: default STATION of conf.ini, else the\n"
    "                 host name; reading: only the frames it heard, at its times)\n"
    "  --from TIME    the first moment read, --to the first moment not read any more:\n"
    "                 YYYY-MM-DD[Thh:mm[:ss[.mmm]]][Z] in UTC, or a time stamp as records\n"
    "                 writes it (2026-03-16 08:09:30.250 UTC)\n";

void Print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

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
    std::vector<std::filesystem::path> places = {std::filesystem::path(ProgramDirectory(argv0)) /
                                                 "conf.ini"};
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config != nullptr && config[0] == '/') {
        places.push_back(std::filesystem::path(config) / "veltara" / "conf.ini");
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        places.push_back(std::filesystem::path(home) / ".config" / "veltara" / "conf.ini");
    }
    for (const auto& place : places) {
        const auto file = decoding::ReadSettingsFile(place);
        if (file.status != decoding::SettingsFileStatus::Read) {
            continue;
        }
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
        decoding::ForEachSettingsLine(file.text, [&](std::string_view line, std::size_t) {
            const auto trim = [](std::string_view t) {
                while (!t.empty() && t.front() == ' ') {
                    t.remove_prefix(1);
                }
                while (!t.empty() && t.back() == ' ') {
                    t.remove_suffix(1);
                }
                return t;
            };
            const std::size_t eq = line.find('=');
            if (line.empty() || line.front() == '#' || eq == std::string_view::npos) {
                return;
            }
            const std::string_view k = trim(line.substr(0, eq));
            if (k.size() == key.size() &&
                std::equal(k.begin(), k.end(), key.begin(), [](char a, char b) {
                    return std::toupper(static_cast<unsigned char>(a)) ==
                           std::toupper(static_cast<unsigned char>(b));
                })) {
                values.emplace_back(trim(line.substr(eq + 1)));
            }
        });
        if (folder != nullptr) {
            *folder = place.parent_path().string();
        }
        return values;  // the first conf.ini found is the one that counts
    }
    return {};
}

// The last KEY = value of conf.ini.
std::string ConfigValue(const char* argv0, std::string_view key, std::string* folder = nullptr,
                        bool* cutSaid = nullptr) {
    auto values = ConfigValueList(argv0, key, folder, cutSaid);
    return values.empty() ? std::string() : std::move(values.back());
}

std::string HostName() {
#if defined(__unix__) || defined(__APPLE__)
    char name[256] = {};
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

struct ArchiveArguments {
    std::string command;
    std::optional<std::string> archive;
    std::optional<std::string> station;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    std::vector<std::string> captures;  // import
    std::vector<std::string> rest;      // the other arguments of a reading command
    std::size_t restOperands = 0;       // of them, those that are no options or option values
    bool follow = false;
    bool help = false;
};

// The options of the other commands that take a value, so that their values are not taken
// for capture files.
bool TakesValue(std::string_view option) {
    for (const char* o :
         {"-o", "--output", "--limits", "--host", "--port", "--log", "--count", "--format"}) {
        if (option == o) {
            return true;
        }
    }
    return false;
}

// Returns -1 to go on, else an exit code.
int Parse(int argc, const char* const* argv, ArchiveArguments& args) {
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        std::string_view value;
        bool missing = false;
        const auto takes = [&](std::string_view name) {
            if (optionsDone) {
                return false;
            }
            if (a == name) {
                if (i + 1 >= argc) {
                    missing = true;
                    return false;
                }
                value = argv[++i];
                return true;
            }
            if (a.starts_with(name) && a.size() > name.size() && a[name.size()] == '=') {
                value = a.substr(name.size() + 1);
                return true;
            }
            return false;
        };
        if (takes("--archive")) {
            args.archive = std::string(value);
        } else if (takes("--station")) {
            args.station = std::string(value);
        } else if (takes("--from") || takes("--to")) {
            const bool from = a.starts_with("--from");
            const auto time = ParseRangeTime(value);
            if (!time) {
                PrintError(std::string(from ? "--from" : "--to") +
                           " needs a time YYYY-MM-DD[Thh:mm[:ss[.mmm]]][Z] (UTC), not " +
                           std::string(value));
                return 2;
            }
            (from ? args.from : args.to) = time;
        } else if (missing) {
            PrintError(std::string(a) + " needs a value");
            return 2;
        } else if (!optionsDone && (a == "-h" || a == "--help")) {
            args.help = true;
        } else if (args.command.empty() && (optionsDone || !a.starts_with("-"))) {
            args.command = a;
        } else if (args.command == "import") {
            if (!optionsDone && a == "--") {
                optionsDone = true;
            } else if (!optionsDone && a.starts_with("-")) {
                PrintError("unknown option of import: " + std::string(a) + " (see --help)");
                return 2;
            } else {
                args.captures.emplace_back(a);
            }
        } else {
            args.rest.emplace_back(a);
            if (!optionsDone && a == "--") {
                optionsDone = true;
            } else if (!optionsDone && TakesValue(a) && i + 1 < argc) {
                args.rest.emplace_back(argv[++i]);
            } else if (!optionsDone && a == "--follow") {
                args.follow = true;
            } else if (optionsDone || !a.starts_with("-")) {
                ++args.restOperands;
            }
        }
    }
    return -1;
}

void AppendCount(std::string& out, std::string_view label, std::uint64_t value) {
    out.append("  ").append(label).append(":");
    out.append(label.size() < 18 ? 18 - label.size() : 1, ' ');
    out.append(std::to_string(value)).push_back('\n');
}

int Import(const ArchiveArguments& args, const char* argv0) {
    if (args.captures.empty()) {
        PrintError("import: no capture file given (see import --help)");
        return 2;
    }
    bool cutSaid = false;
    const std::string url = ArchiveUrl(argv0, args.archive.value_or(std::string()), &cutSaid);
    const auto checked =
        CheckedStationName(argv0, args.station.value_or(std::string()), &cutSaid);
    if (!checked) {
        return 2;
    }
    const std::string& station = *checked;
    // From here a stop request (Ctrl+C, SIGTERM) ends every wait, for the server, its answer or
    // another writer's lock, and the file under way is rolled back whole.
    CatchStopSignals();
    archive::OpenOptions open;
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
    for (const std::string& path : args.captures) {
        const archive::FileImport r = importer.ImportFile(path);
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
                Print(out);
                std::fflush(stdout);
                PrintError(path + ": " +
                           (r.stopped || StopRequested() ? std::string("interrupted")
                                                         : "not imported: " + r.error) +
                           "; the archive is as it was before this file");
                return 1;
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

// The archive range as the one "file" of a reading command.
class ArchiveSource final : public FrameSource {
  public:
    ArchiveSource(archive::Archive& store, archive::Range range)
        : store_(store), range_(std::move(range)) {}
    std::string Name() const override { return store_.Name(); }
    decoding::FileResult Decode(decoding::CaptureDecoder& decoder) override {
        return archive::DecodeArchiveRange(store_, range_, decoder);
    }
    void AppendSummary(std::string& out) override {
        archive::ArchiveCounts counts;
        try {
            counts = store_.Counts(range_);
        } catch (const archive::ArchiveError& e) {
            PrintError(e.what());
            return;
        }
        out.append("\nstations\n");
        for (const archive::StationCount& s : counts.stations) {
            out.append("  ").append(TerminalText(s.name)).append(":");
            out.append(s.name.size() < 18 ? 18 - s.name.size() : 1, ' ');
            out.append(std::to_string(s.frames)).append(" frames, ");
            out.append(std::to_string(s.receptions)).append(" receptions\n");
        }
        AppendCount(out, "frames", counts.frames);
        AppendCount(out, "heard by several", counts.sharedFrames);
    }

  private:
    archive::Archive& store_;
    archive::Range range_;
};

int Read(const ArchiveArguments& args, const char* argv0) {
    if (args.restOperands > 0) {
        PrintError("--archive reads the archive: give no capture files with it");
        return 2;
    }
    if (args.follow) {
        PrintError("--follow reads a growing file; it cannot be used with --archive");
        return 2;
    }
    if (args.from && args.to && *args.to <= *args.from) {
        PrintError("--to must come after --from");
        return 2;
    }
    archive::ArchiveLocation location;
    std::unique_ptr<archive::Archive> store;
    try {
        // A read makes nothing: no file, no table; a stop signal ends it as it ends any read.
        location = archive::ParseLocation(*args.archive);
        archive::OpenOptions open;
        open.readOnly = true;
        store = archive::OpenArchive(location, open);
    } catch (const archive::ArchiveError& e) {
        PrintError(e.what());
        return 1;
    }
    archive::Range range;
    range.fromMs = args.from;
    range.toMs = args.to;
    range.station = args.station.value_or("");
    ArchiveSource source(*store, range);
    std::vector<std::string> words = {argv0 != nullptr ? argv0 : "veltara-tlm", args.command};
    words.insert(words.end(), args.rest.begin(), args.rest.end());
    words.push_back("--");
    words.push_back(source.Name());
    std::vector<const char*> argv;
    for (const std::string& w : words) {
        argv.push_back(w.c_str());
    }
    argv.push_back(nullptr);
    return RunTlm(static_cast<int>(words.size()), argv.data(), &source);
}

}  // namespace

std::string ArchiveUrl(const char* argv0, const std::string& given, bool* cutSaid) {
    if (!given.empty()) {
        return given;
    }
    // A relative path in conf.ini is taken from its folder, as its other paths are.
    std::string folder;
    std::string url = ConfigValue(argv0, "ARCHIVE", &folder, cutSaid);
    try {
        if (!url.empty()) {
            auto location = archive::ParseLocation(url);
            if (location.engine == archive::ArchiveLocation::Engine::Sqlite &&
                std::filesystem::path(location.target).is_relative()) {
                url = (std::filesystem::path(folder) / location.target).string();
            }
        }
    } catch (const archive::ArchiveError&) {
        // said when the archive is opened
    }
    return url.empty() ? archive::DefaultArchivePath() : url;
}

std::vector<std::string> ConfigValues(const char* argv0, std::string_view key) {
    return ConfigValueList(argv0, key, nullptr);
}

std::string StationName(const char* argv0, const std::string& given, bool* cutSaid) {
    std::string station = given.empty() ? ConfigValue(argv0, "STATION", nullptr, cutSaid) : given;
    return station.empty() ? HostName() : station;
}

std::optional<std::string> CheckedStationName(const char* argv0, const std::string& given,
                                              bool* cutSaid) {
    const bool fromConfig = given.empty() && !ConfigValue(argv0, "STATION", nullptr, cutSaid).empty();
    std::string station = StationName(argv0, given, cutSaid);
    if (const std::string problem = archive::StationNameProblem(station); !problem.empty()) {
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

std::optional<int> RunArchiveCommand(int argc, const char* const* argv) {
    ArchiveArguments args;
    if (const int code = Parse(argc, argv, args); code >= 0) {
        return code;
    }
    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    if (args.command == "import") {
        if (args.help) {
            Print(kImportUsage);
            return 0;
        }
        if (args.from || args.to) {
            PrintError("--from and --to are options of the reading commands");
            return 2;
        }
        return Import(args, argv0);
    }
    if (args.command == "listen" || args.command == "serve") {
        // listen archives what it receives, serve reads the archive: their own option table
        // has the archive's options.
        return std::nullopt;
    }
    const bool archiveOption = args.archive || args.station || args.from || args.to;
    if (!archiveOption || args.help) {
        return std::nullopt;
    }
    if (!args.archive) {
        PrintError("--station, --from and --to read an archive: give it with --archive");
        return 2;
    }
    if (args.command != "records" && args.command != "csv" && args.command != "frames" &&
        args.command != "summary") {
        PrintError("--archive is an option of import, records, csv, frames and summary");
        return 2;
    }
    return Read(args, argv0);
}

}  // namespace veltara::cli

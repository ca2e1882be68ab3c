/*
 * Runs the veltara-tlm commands. RunTlm parses argv against the command table kCommands and the
 * option table of tlm_options. It then prints help, the version or a usage error, or calls the run
 * function of the chosen row. The reading commands share OpenSources and WithWriter: the sources
 * and the output file are opened and a format writer is made, the body decodes into it, and the
 * output is committed unless it was abandoned. serve calls CatchStopSignals and then polls
 * StopRequested until a stop arrives.
 */
#include "cli/tlm_commands.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "cli/archive_commands.h"
#include "cli/events_command.h"
#include "cli/frame_source.h"
#include "cli/layout_commands.h"
#include "cli/live_commands.h"
#include "cli/output_file.h"
#include "cli/output_writers.h"
#include "cli/piece_decoder.h"
#include "cli/share_commands.h"
#include "cli/stop_signal.h"
#include "cli/tlm_options.h"
#include "decoding/capture_decoder.h"
#include "decoding/conversions.h"
#include "decoding/limits.h"
#include "decoding/settings_file.h"
#include "decoding/worker.h"
#include "export/same_file.h"
#include "serve/server.h"
#include "veltara_version.h"

namespace veltara::cli {

namespace {

// kIntro and kFooter frame the general --help text built by HelpText.
constexpr std::string_view kIntro =
    "Decodes VeltaraSat-1 capture files (KISS frames with interleaved time-stamp frames).\n"
    "The files are decoded in the order given, as one load.\n";

constexpr std::string_view kFooter =
    "listen and --follow end with status 0 on SIGINT or SIGTERM.\n";

// Shown for import --help, because RunTlm prints a command's own usage in place of the general
// help whenever that usage is not empty.
constexpr std::string_view kImportUsage =
    "Usage: veltara-tlm import [--archive URL] [--station NAME] CAPTURE...\n"
    "       veltara-tlm records|csv|frames|summary|events --archive URL [--from TIME]\n"
    "                          [--to TIME] [--station NAME] [OPTIONS]\n"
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

// The separator of LC_NUMERIC; the tool's own number texts stay in the C locale.
char LocaleDecimalSeparator() {
    // The environment's numeric locale is adopted only long enough to read its separator. Putting
    // LC_NUMERIC back to "C" keeps every other number the tool formats, printf included, with a
    // point. setlocale changes the whole process.
    std::setlocale(LC_NUMERIC, "");
    const char* point = std::localeconv()->decimal_point;
    // A null decimal_point is passed on as an empty text.
    const char separator = decoding::DecimalSeparatorFor(point != nullptr ? point : "");
    std::setlocale(LC_NUMERIC, "C");
    return separator;
}

// limits.ini by the same byte rules as the window; false, with the reason said, when there
// is nothing to use.
bool ReadLimitsFile(const std::string& path, decoding::LimitTable& limits) {
    const decoding::SettingsFileBytes file = decoding::ReadSettingsFile(path);
    switch (file.status) {
        case decoding::SettingsFileStatus::Missing:
            PrintError("cannot read " + path + ": no such file");
            return false;
        case decoding::SettingsFileStatus::NotRegular:
            PrintError("cannot read " + path + ": not a regular file");
            return false;
        case decoding::SettingsFileStatus::Unreadable:
            PrintError("cannot read " + path + ": " + file.error);
            return false;
        case decoding::SettingsFileStatus::Read:
            break;
    }
    // A cut file is still parsed; only a warning is printed. The size is given in whole KiB, by
    // integer division.
    if (file.cut) {
        PrintError(path + " is longer than " + std::to_string(decoding::kSettingsSizeLimit / 1024) +
                   " KiB: only its first " + std::to_string(decoding::kSettingsSizeLimit / 1024) +
                   " KiB were read");
    }
    limits = decoding::ParseLimits(file.text);
    for (const decoding::LimitWarning& w : limits.warnings) {
        PrintError(path + " line " + std::to_string(w.line) + ": " + w.text + " (skipped)");
    }
    // skippedLines counts every skipped line, while warnings holds only those that got their own
    // message. The rest are reported as one count: 12 skipped lines with 10 warnings prints "2
    // more lines skipped".
    if (limits.skippedLines > limits.warnings.size()) {
        PrintError(path + ": " + std::to_string(limits.skippedLines - limits.warnings.size()) +
                   " more lines skipped");
    }
    return true;
}

// Whether writing the output would replace one of the captures it is made from. Links and
// other names of one file count as that file.
bool IsOneOfTheCaptures(const std::string& output, const std::vector<std::string>& captures) {
    std::error_code ec;
    // An output that does not exist yet, or is not a regular file, cannot be one of the captures.
    // The error_code overload keeps a failing stat from throwing.
    if (output.empty() || !std::filesystem::is_regular_file(output, ec)) {
        return false;
    }
    return exports::IsOneOfTheFiles(output, {captures.begin(), captures.end()});
}

// What every command that writes a format shares: the limits, the output and the writer.
// Returns the exit code of a failure, or runs body and commits the output.
template <class Body>
int WithWriter(const Arguments& args, std::string_view format, Body&& body) {
    // Without --limits, limits stays empty and setup.limits becomes null. The table lives in this
    // frame, so the pointer in setup stays valid for the whole body.
    std::optional<decoding::LimitTable> limits;
    if (!args.limits.empty()) {
        limits.emplace();
        if (!ReadLimitsFile(args.limits, *limits)) {
            return 1;
        }
    }
    OutputFile output;
    std::string error;
    // The output is opened before any decoding. What the body writes becomes visible only through
    // Commit below, and an Abandon inside the body discards it.
    if (!output.Open(args.output, error)) {
        PrintError("cannot write " + args.output + ": " + error);
        return 1;
    }
    WriterSetup setup;
    setup.output = &output;
    setup.limits = limits ? &*limits : nullptr;
    setup.count = args.count;
    // Only csv takes the locale's separator; every JSON format always gets '.'.
    setup.decimalSeparator = format == "csv" ? LocaleDecimalSeparator() : '.';
    setup.withTime = args.time;
    const std::unique_ptr<OutputWriter> writer = MakeWriter(format, setup);
    const int exitCode = body(*writer, output);
    if (output.Abandoned()) {
        PrintError("nothing written to " + args.output +
                   ": the input could not be read whole; an older file of that name is as it was");
        // An abandoned output overrides the body's status: nothing is committed and at least 1 is
        // returned. A higher code such as 2 stays 2.
        return std::max(exitCode, 1);
    }
    if (!output.Commit(error)) {
        PrintError("cannot write " +
                   (args.output.empty() ? std::string("the output") : args.output) + ": " + error);
        return 1;
    }
    return exitCode;
}

// The frame sources of a reading command: the range of --archive, else the capture files.
// nullopt, with the reason said, when the archive cannot be opened.
std::optional<FrameSources> OpenSources(const Arguments& args) {
    // Without --archive, the capture names become the sources. With it there is exactly one
    // source, the archive range, because ParseArguments refuses capture files alongside --archive.
    if (!args.Given("--archive")) {
        return CaptureFileSources(args.captures);
    }
    std::unique_ptr<FrameSource> range = OpenArchiveRange(args);
    if (!range) {
        return std::nullopt;
    }
    FrameSources sources;
    sources.push_back(std::move(range));
    return sources;
}

// csv, records, frames and summary: the frame sources in order, as one load.
int RunCaptures(const Arguments& args, int argc, const char* const* argv) {
    std::optional<FrameSources> sources = OpenSources(args);
    if (!sources) {
        return 1;
    }
    // Checked before WithWriter opens the output, so a run cannot overwrite one of its own inputs.
    // This is reported as a usage error, status 2.
    if (IsOneOfTheCaptures(args.output, SourceNames(*sources))) {
        PrintError(args.output + " is also a capture file of this run: nothing written");
        return 2;
    }
    return WithWriter(args, args.command, [&](OutputWriter& writer, OutputFile& output) {
        int exitCode = 0;
        // Pieces on both cores where the format and the source allow them; --follow goes on
        // from where the one decoder of the load stopped.
        const bool inPieces = !args.follow && writer.TakesPieces();
        // The worker is created only when the first source with a pieces path appears, then reused
        // for every later source. Its first argument is the hardware concurrency (at least 1), its
        // second 2 * threads + 2, so 4 cores give 4 and 10.
        std::optional<decoding::Worker> pieceWorker;
        // One decoder serves every source not decoded in pieces, so its state carries from one
        // file to the next. --follow goes on with the same decoder.
        decoding::CaptureDecoder decoder(writer, writer.Hooks());
        decoding::DecodeCounters totals;
        // Only the last file's byte count is kept, because Follow resumes the last capture at that
        // offset.
        std::uint64_t lastFileBytes = 0;
        for (const auto& source : *sources) {
            const std::string path = source->Name();
            writer.BeginFile(path);
            const std::string piecesPath = inPieces ? source->PiecesPath() : std::string();
            if (!piecesPath.empty() && !pieceWorker) {
                const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
                pieceWorker.emplace(threads, 2 * threads + 2);
            }
            const decoding::FileResult result =
                !piecesPath.empty() ? DecodeInPieces(piecesPath, writer, *pieceWorker)
                                    : source->Decode(decoder);
            // An unreadable source sets status 1, but the loop goes on with the next one.
            if (!result.opened || !result.error.empty()) {
                PrintError("cannot read " + path + ": " + result.error);
                exitCode = 1;
            }
            if (result.counters.unrecognisedFiles > 0) {
                PrintError(path + " is neither a KISS capture nor a SatNOGS export: nothing read");
                exitCode = 1;
            }
            // Broken off midway: a file of what came before would pass for the whole.
            if (result.opened && !result.error.empty() && output.Abandon()) {
                return exitCode;
            }
            writer.EndFile(result);
            totals += result.counters;
            lastFileBytes = result.counters.bytes;
        }
        writer.Finish(totals);
        // The per-source summary texts are appended straight to the output buffer, after Finish
        // has written the totals.
        if (args.command == "summary") {
            for (const auto& source : *sources) {
                source->AppendSummary(output.Buffer());
            }
        }
        if (args.follow) {
            // captures is not empty here: --follow is refused with --archive, and a reading
            // command without --archive needs capture files. Follow's status is combined with
            // std::max, so an earlier read error still yields 1.
            exitCode = std::max(exitCode, Follow(argc, argv, {args.captures.back(), lastFileBytes},
                                                 decoder, output));
        }
        return exitCode;
    });
}

int RunListen(const Arguments& args, int argc, const char* const* argv) {
    std::optional<std::string> station;
    if (!args.archive.empty()) {
        // The station name is checked only when listen also writes to an archive. A rejected name
        // is a usage error, status 2, raised before any output is opened.
        station = CheckedStationName(argc > 0 ? argv[0] : nullptr, args.station);
        if (!station) {
            return 2;
        }
    }
    return WithWriter(args, args.format, [&](OutputWriter& writer, OutputFile& output) {
        writer.BeginFile(args.log.empty() ? std::nullopt : std::optional(args.log));
        // The last two members, archive and station, stay empty unless a station was checked
        // above.
        ListenTarget target{args.host, args.port, args.log, args.idleLimitSeconds, {}, {}};
        if (station) {
            target.archive = args.archive;
            target.station = *station;
        }
        decoding::CaptureDecoder::Hooks hooks = writer.Hooks();
        std::unique_ptr<LiveSharing> sharing;
        if (args.share.share) {
            // A failed start ends with 2; the start function prints the reason, as the build
            // without Qt does. Otherwise sharing wraps the writer's hooks, so each frame reaches
            // both the writer and the share.
            sharing = StartLiveSharing(argc, argv, args.share);
            if (!sharing) {
                return 2;
            }
            hooks = sharing->Wrap(std::move(hooks));
        }
        // The last argument lets Listen ask the writer whether it has finished.
        return Listen(argc, argv, target, writer, std::move(hooks), output,
                      [&writer] { return writer.Done(); });
    });
}

// events: the limit events of the frame sources as one load; the output is stdout only.
int RunEvents(const Arguments& args, int, const char* const*) {
    const std::optional<FrameSources> sources = OpenSources(args);
    if (!sources) {
        return 1;
    }
    decoding::LimitTable limits;
    // Called without an emptiness test, because the events row's check has already refused a
    // missing --limits.
    if (!ReadLimitsFile(args.limits, limits)) {
        return 1;
    }
    OutputFile output;
    std::string error;
    if (!output.Open(args.output, error)) {
        PrintError("cannot write the output: " + error);
        return 1;
    }
    // Warnings raised while events are written go out through PrintError, so they are escaped for
    // the terminal too.
    const int exitCode = WriteLimitEvents(limits, *sources, output,
                                          [](const std::string& text) { PrintError(text); });
    if (output.Abandoned()) {
        PrintError("nothing written to " + args.output +
                   ": the input could not be read whole; an older file of that name is as it was");
        return std::max(exitCode, 1);
    }
    if (!output.Commit(error)) {
        PrintError("cannot write the output: " + error);
        return 1;
    }
    return exitCode;
}

// The first line of the token file, without its line end; empty with the reason said when there
// is none.
std::string ReadTokenFile(const std::string& path) {
    const decoding::SettingsFileBytes file = decoding::ReadSettingsFile(path);
    if (file.status != decoding::SettingsFileStatus::Read) {
        PrintError("cannot read the token file " + path +
                   (file.error.empty() ? std::string() : ": " + file.error));
        return {};
    }
    // find_first_of returns npos when there is no line end, and substr(0, npos) then takes the
    // whole text. Trailing spaces and tabs are dropped, so "abc \t\r\n" gives "abc".
    std::string token = file.text.substr(0, file.text.find_first_of("\r\n"));
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) {
        token.pop_back();
    }
    // An empty token is the caller's signal of failure. Either branch has already printed why.
    if (token.empty()) {
        PrintError("the token file " + path + " holds no token on its first line");
    }
    return token;
}

// serve: the archive over HTTP until SIGINT or SIGTERM.
int RunServe(const Arguments& args, int argc, const char* const* argv) {
    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    serve::ServeOptions options;
    // The listen address is parsed first, so a bad --listen is a usage error before any archive is
    // touched.
    if (!serve::ParseListenAddress(args.listen, options.host, options.port)) {
        PrintError("--listen needs HOST:PORT, not " + args.listen);
        return 2;
    }
    const std::string url = ArchiveUrl(argv0, args.archive);
    try {
        // A URL that cannot be parsed is reported as a usage error, status 2.
        options.location = archive::ParseLocation(url);
    } catch (const archive::ArchiveError& e) {
        PrintError(e.what());
        return 2;
    }
    if (!args.limits.empty()) {
        options.limits.emplace();
        if (!ReadLimitsFile(args.limits, *options.limits)) {
            return 1;
        }
    }
    if (!args.tokenFile.empty()) {
        options.token = ReadTokenFile(args.tokenFile);
        if (options.token.empty()) {
            return 1;
        }
    }
    options.webhooks = args.webhooks;
    // Webhooks from the command line come first, followed by the non-empty WEBHOOK values of the
    // configuration.
    for (std::string& hook : ConfigValues(argv0, "WEBHOOK")) {
        if (!hook.empty()) {
            options.webhooks.push_back(std::move(hook));
        }
    }
    // Webhooks are sent on limit events, so they need a limit table. The check runs after both
    // lists of webhooks are merged, so one from conf.ini alone also requires --limits.
    if (!options.webhooks.empty() && !options.limits) {
        PrintError("webhooks are sent on limit events: give the limits with --limits FILE");
        return 2;
    }
    std::error_code ec;
    // A missing SQLite file ends serve with 1. A PostgreSQL location gets no such check.
    if (options.location.engine == archive::ArchiveLocation::Engine::Sqlite &&
        !std::filesystem::exists(options.location.target, ec)) {
        PrintError("no archive at " + options.location.target);
        return 1;
    }
    try {
        // The read-only open serves only as a probe: a failure is printed, and serving starts
        // anyway.
        archive::OpenArchiveReadOnly(options.location);
    } catch (const archive::ArchiveError& e) {
        // A shared archive may come back: the page says so meanwhile.
        PrintError(std::string(e.what()) + " (serving anyway; every request tries again)");
    }
    options.report = [](const std::string& text) { PrintError(text); };
    // Stop signals are caught before the server starts. A SIGINT or SIGTERM from then on only sets
    // the flag that the loop below polls.
    CatchStopSignals();
    serve::Server server(options);
    std::string error;
    if (!server.Start(error)) {
        PrintError(error);
        return 1;
    }
    const bool v6 = options.host.find(':') != std::string::npos;
    const std::string shown = options.host == "0.0.0.0" ? "127.0.0.1" : options.host;
    const std::string archiveName =
        options.location.engine == archive::ArchiveLocation::Engine::Sqlite
            ? options.location.target
            : archive::WithoutPassword(options.location.target);
    std::string text = "serving " + TerminalText(archiveName) + " on http://" +
                       (v6 ? "[" + shown + "]" : shown) + ":" + std::to_string(server.Port()) + "/";
    if (!options.token.empty()) {
        text += " (with ?token= and the token of " + TerminalText(args.tokenFile) + ")";
    }
    std::printf("%s\n", text.c_str());
    // The flush makes the line appear at once, even when stdout is a pipe and therefore fully
    // buffered.
    std::fflush(stdout);
    // A stop is noticed within about 100 ms. The server is then stopped and serve ends with 0.
    while (!StopRequested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    server.Stop();
    return 0;
}

// Each row holds a name, help text, own usage (empty means the general help) and two flags read as
// readsCaptures and readsArchive. Then come a check that returns an error text or "", and the run
// function. The layout row's trailing true lets it run without capture words. Rows appear in
// --help order.
constexpr CommandInfo kCommands[] = {
    {"csv",
     "every record as CSV: the 34 captions, then one line per record, each item followed by "
     "\";\", CR LF line ends, the decimal separator of LC_NUMERIC, to stdout or the file of -o",
     "", true, true,
     [](const Arguments& args) {
         // ParseArguments runs this check last, after the option and capture checks.
         return args.follow && !args.output.empty()
                    ? std::string("--follow writes to stdout; -o cannot be used with it")
                    : std::string();
     },
     RunCaptures},
    {"records", "every record as a JSON object per line", "", true, true, nullptr, RunCaptures},
    {"events",
     "(needs --limits) every stretch of records in which a field stays beyond one threshold, as "
     "a JSON object per line: quantity, state, first and last record and reception time, "
     "records, worst value, whether it was still going on at the end, pass and file",
     "", true, true,
     [](const Arguments& args) {
         // events has no default limit table, so a missing --limits is refused at parse time.
         return args.limits.empty() ? std::string("events needs --limits FILE") : std::string();
     },
     RunEvents},
    {"frames", "every complete KISS frame as a JSON object per line", "", true, true, nullptr,
     RunCaptures},
    {"summary",
     "counts per file and in total; from an archive also per station, and how many frames "
     "several stations heard",
     "", true, true, nullptr, RunCaptures},
    {"import",
     "stores every frame of the captures in the mission archive (--archive) with the station "
     "that heard it (--station), and says per file the frames, the new ones, those already "
     "there (heard before by this or another station) and the records. A file imported before "
     "is skipped, one that has grown is read on from where the last import stopped; a file is "
     "in the archive whole or not at all. records, csv, frames, summary and events read a range "
     "of the archive with --archive [--from TIME] [--to TIME] [--station NAME] in place of "
     "captures.",
     kImportUsage, true, false, nullptr, RunImport},
    {"listen",
     "decodes a live pass from a modem's KISS TCP port (Dire Wolf, gr-satellites), one line per "
     "record or frame as it arrives. A dropped connection is taken up again after 1, 2, 4 ... "
     "30 s; a first connection that fails ends the command with status 1.",
     "", false, false,
     [](const Arguments& args) {
         // Options that belong to other commands never reach this point, because ParseArguments
         // has already refused them. Only combinations within listen are checked here.
         if (!args.limits.empty() && args.format != "records") {
             return std::string("--limits is an option of listen --format records only");
         }
         if (args.time && args.format != "csv") {
             return std::string("listen takes --time with --format csv only");
         }
         // Any share server setting given without --share is refused rather than silently ignored.
         if (!args.share.share && args.share.AnyServerSetting()) {
             return std::string(
                 "--url, --callsign, --latitude, --longitude and --norad are options of share "
                 "and listen --share");
         }
         return std::string();
     },
     RunListen},
    {"serve",
     "the mission archive as a web page and a JSON API for the team (see man veltara-tlm): "
     "the newest values, trends, passes, limit events and stations, live as frames are "
     "archived. It only reads the archive. Ends with status 0 on SIGINT or SIGTERM.",
     "", false, false, nullptr, RunServe},
    {"share",
     "sends every frame of the captures that has a reception time to a SiDS server (conf.ini "
     "SIDS_URL, CALLSIGN, LATITUDE, LONGITUDE and NORAD_ID, or the options below); listen "
     "--share does the same for a live pass",
     "", true, false, nullptr,
     [](const Arguments& args, int argc, const char* const* argv) {
         // Adapts the run signature: share receives only the capture names and the share options.
         return RunShare(args.captures, argc, argv, args.share);
     }},
    {"layout",
     "frame layouts: layout check FILE... says what is wrong in layout files (status 1), layout "
     "show [FILE] prints a layout's frame types and quantities (the built-in layout without "
     "FILE), layout export [-o FILE] writes the built-in layout as YAML, the start of a team's "
     "own",
     kLayoutUsage, true, false,
     [](const Arguments& args) { return CheckLayoutWords(args.captures, args.Given("--output")); },
     [](const Arguments& args, int, const char* const*) {
         // layout's words, meaning its sub-command and files, arrive as captures, because
         // ParseArguments puts every word after the command there.
         return RunLayout(args.captures, args.output);
     },
     true},
};

}  // namespace

std::span<const CommandInfo> Commands() {
    return kCommands;
}

int RunTlm(int argc, const char* const* argv) {
    // argv[0] is skipped when present. With argc 0, words is empty, and parsing gives a usage
    // error with no text.
    const std::vector<std::string_view> words(argv + std::min(argc, 1), argv + argc);
    Arguments args;
    const ParseResult parsed = ParseArguments(words, Commands(), Options(), args);
    switch (parsed.action) {
        case ParseResult::Action::ShowHelp: {
            // parsed.command is null for --help without a known command, which gives the general
            // help on stdout.
            const std::string help = parsed.command != nullptr && !parsed.command->usage.empty()
                                         ? std::string(parsed.command->usage)
                                         : HelpText(Commands(), Options(), kIntro, kFooter);
            std::fwrite(help.data(), 1, help.size(), stdout);
            return 0;
        }
        case ParseResult::Action::ShowVersion:
            std::printf("veltara-tlm %s\n", VELTARA_VERSION_TEXT);
            return 0;
        case ParseResult::Action::UsageError:
            // An empty error means no command was given. The whole help then goes to stderr, with
            // status 2.
            if (parsed.error.empty()) {
                const std::string help = HelpText(Commands(), Options(), kIntro, kFooter);
                std::fwrite(help.data(), 1, help.size(), stderr);
            } else {
                PrintError(parsed.error);
            }
            return 2;
        case ParseResult::Action::Run:
            break;
    }
    // Run always comes with a non-null command, which points into kCommands.
    return parsed.command->run(args, argc, argv);
}

}  // namespace veltara::cli

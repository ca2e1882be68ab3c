#include "cli/tlm_commands.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/csv_pipeline.h"
#include "cli/live_commands.h"
#include "cli/output_file.h"
#include "decoding/ax25.h"
#include "decoding/capture_decoder.h"
#include "decoding/conversions.h"
#include "decoding/limits.h"
#include "decoding/settings_file.h"
#include "export/csv_writer.h"
#include "export/same_file.h"

namespace veltara::cli {

namespace {

using decoding::CaptureDecoder;
using decoding::DecodeCounters;
using decoding::FrameOutcome;

constexpr std::string_view kUsage =
    "Usage: veltara-tlm COMMAND [OPTIONS] CAPTURE...\n"
    "       veltara-tlm listen [--host HOST] [--port PORT] [--log FILE] [--count N]\n"
    "                          [--format records|frames|csv] [--limits FILE]\n"
    "\n"
    "Decodes VeltaraSat-1 capture files (KISS frames with interleaved time-stamp frames).\n"
    "The files are decoded in the order given, as one load.\n"
    "\n"
    "Commands:\n"
    "  csv [-o FILE]  every record as CSV: the 34 captions, then one line per record, each\n"
    "                 item followed by \";\", CR LF line ends, the decimal separator of\n"
    "                 LC_NUMERIC, to stdout or the file of -o\n"
    "  records        every record as a JSON object per line\n"
    "  frames         every complete KISS frame as a JSON object per line\n"
    "  summary        counts per file and in total\n"
    "  listen         decodes a live pass from a modem's KISS TCP port (Dire Wolf,\n"
    "                 gr-satellites), one line per record or frame as it arrives. A dropped\n"
    "                 connection is taken up again after 1, 2, 4 ... 30 s; a first\n"
    "                 connection that fails ends the command with status 1.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE\n"
    "                 (csv) writes FILE whole or not at all, in place of stdout\n"
    "  --follow       (csv, records, frames) after the end of the last file, go on reading\n"
    "                 what is appended to it, as tail -f does, until interrupted\n"
    "  --host HOST    (listen) the modem's host (default 127.0.0.1)\n"
    "  --port PORT    (listen) its KISS TCP port (default 8001)\n"
    "  --log FILE     (listen) appends everything received to FILE as a capture that the\n"
    "                 program opens, with a time-stamp frame of the reception time before\n"
    "                 each frame unless the stream carries its own time stamps\n"
    "  --count N      (listen) ends with status 0 after N records\n"
    "  --format F     (listen) records (default), frames or csv\n"
    "  --limits FILE  (summary, records, listen --format records) thresholds per field\n"
    "                 caption (see samples/limits.ini): summary counts the records beyond\n"
    "                 them per field, records adds \"limits\" to each record with the state\n"
    "                 of every field beyond a threshold\n"
    "  -h, --help     show this help\n"
    "  -V, --version  show the version\n"
    "\n"
    "listen and --follow end with status 0 on SIGINT or SIGTERM.\n";

// Error texts name files and arguments as given, so they go through TerminalText.
void PrintError(std::string_view text) {
    const std::string shown = TerminalText(text);
    std::fprintf(stderr, "veltara-tlm: %.*s\n", static_cast<int>(shown.size()), shown.data());
}

// The length of the well-formed UTF-8 sequence that starts at text[at] (1 to 4), or 0.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& codePoint) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0u) != 0x80u) {
            return 0;
        }
        value = (value << 6) | (byte(k) & 0x3Fu);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    codePoint = value;
    return length;
}

void AppendByteEscape(std::string& out, unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    out.append(buf);
}

void AppendNumber(std::string& out, double value) {
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    out.append(buf, res.ptr);
}

template <class T>
void AppendInteger(std::string& out, T value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// The separator of LC_NUMERIC; the tool's own number texts stay in the C locale.
char LocaleDecimalSeparator() {
    std::setlocale(LC_NUMERIC, "");
    const char* point = std::localeconv()->decimal_point;
    const char separator = decoding::DecimalSeparatorFor(point != nullptr ? point : "");
    std::setlocale(LC_NUMERIC, "C");
    return separator;
}

// Sinks that handle each accepted frame as it comes: nothing of a load is kept in memory.
class CallbackSink final : public decoding::RecordSink {
  public:
    using Handler = std::function<void(std::string_view, std::span<const std::uint8_t>)>;
    explicit CallbackSink(Handler handler) : handler_(std::move(handler)) {}
    void StoreRecord(std::string_view timeStamp, std::span<const std::uint8_t> frame) override {
        if (handler_) {
            handler_(timeStamp, frame);
        }
    }

  private:
    Handler handler_;
};

constexpr std::array<decoding::LimitState, 4> kBeyondStates = {
    decoding::LimitState::RedLow, decoding::LimitState::YellowLow, decoding::LimitState::YellowHigh,
    decoding::LimitState::RedHigh};

// Records beyond a threshold, by field and by state in the order of kBeyondStates.
using LimitCounts =
    std::array<std::array<std::uint64_t, kBeyondStates.size()>, decoding::kFieldCount>;

std::size_t BeyondIndex(decoding::LimitState state) {
    for (std::size_t k = 0; k < kBeyondStates.size(); ++k) {
        if (kBeyondStates[k] == state) {
            return k;
        }
    }
    return kBeyondStates.size();
}

struct FileSummary {
    std::string path;
    DecodeCounters counters;
    LimitCounts beyond{};
    std::string firstTimeStamp;
    std::string lastTimeStamp;
    bool readable = true;
};

void AppendSummary(std::string& out, std::string_view title, const FileSummary& s,
                   const decoding::LimitTable* limits) {
    const auto& c = s.counters;
    auto line = [&out](std::string_view label, std::uint64_t value) {
        out.append("  ").append(label).append(":");
        out.append(label.size() < 18 ? 18 - label.size() : 1, ' ');
        AppendInteger(out, value);
        out.push_back('\n');
    };
    out.append(TerminalText(title)).push_back('\n');
    if (!s.readable) {
        out.append("  not readable\n");
        return;
    }
    line("bytes", c.bytes);
    line("frames", c.Frames());
    line("time stamps", c.TimeStamps());
    line("records", c.Records());
    line("rejected frames", c.Rejected());
    for (std::size_t k = 0; k < decoding::kOutcomeCount; ++k) {
        const auto outcome = static_cast<FrameOutcome>(k);
        if (decoding::IsRejection(outcome) && c.byOutcome[k] > 0) {
            out.append("    ").append(decoding::ReasonText(outcome)).append(":");
            out.append(std::max<std::size_t>(1, 16 - decoding::ReasonText(outcome).size()), ' ');
            AppendInteger(out, c.byOutcome[k]);
            out.push_back('\n');
        }
    }
    if (c.cutOffFrames > 0) {
        line("cut off at end", c.cutOffFrames);
    }
    out.append("  first time stamp: ")
        .append(s.firstTimeStamp.empty() ? "-" : TerminalText(s.firstTimeStamp))
        .append("\n  last time stamp:  ")
        .append(s.lastTimeStamp.empty() ? "-" : TerminalText(s.lastTimeStamp))
        .push_back('\n');
    if (limits == nullptr) {
        return;
    }
    out.append("  beyond limits:\n");
    for (const decoding::FieldInfo& field : decoding::FieldTable) {
        if (!limits->Of(field.number).Any()) {
            continue;
        }
        out.append("    ").append(field.caption).append(":");
        out.append(std::max<std::size_t>(1, 16 - field.caption.size()), ' ');
        for (std::size_t k = 0; k < kBeyondStates.size(); ++k) {
            out.append(k == 0 ? "" : ", ").append(decoding::LimitStateName(kBeyondStates[k]));
            out.push_back(' ');
            AppendInteger(out, s.beyond[static_cast<std::size_t>(field.number)][k]);
        }
        out.push_back('\n');
    }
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
    if (file.cut) {
        PrintError(path + " is longer than " + std::to_string(decoding::kSettingsSizeLimit / 1024) +
                   " KiB: only its first " + std::to_string(decoding::kSettingsSizeLimit / 1024) +
                   " KiB were read");
    }
    limits = decoding::ParseLimits(file.text);
    return true;
}

struct Arguments {
    std::string command;
    std::string output;
    std::string limits;
    std::vector<std::string> captures;
    bool follow = false;
    bool liveOptions = false;  // any of the options of listen given
    std::string host = "127.0.0.1";
    std::uint16_t port = 8001;
    std::string log;
    std::uint64_t count = 0;  // 0: no limit
    std::string format = "records";
};

template <class T>
bool ParseInteger(std::string_view text, T min, T max, T& value) {
    T parsed{};
    const auto res = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || parsed < min ||
        parsed > max) {
        return false;
    }
    value = parsed;
    return true;
}

constexpr std::string_view kLimitsUsage =
    "--limits is an option of summary, records and listen --format records only";

// Returns -1 to go on, else the exit code.
int ParseArguments(int argc, const char* const* argv, Arguments& args) {
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (!optionsDone && (a == "-h" || a == "--help")) {
            std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
            return 0;
        }
        if (!optionsDone && (a == "-V" || a == "--version")) {
            std::printf("veltara-tlm %s\n", VELTARA_VERSION_TEXT);
            return 0;
        }
        // An option with a value, as "--name VALUE" or "--name=VALUE".
        std::string_view value;
        std::string_view missingValue;
        const auto takes = [&](std::string_view name, std::string_view shortName = {}) {
            if (optionsDone) {
                return false;
            }
            if (a == name || (!shortName.empty() && a == shortName)) {
                if (i + 1 >= argc) {
                    missingValue = name;
                    return false;
                }
                value = argv[++i];
                return true;
            }
            if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
                value = a.substr(name.size() + 1);
                return true;
            }
            return false;
        };
        if (!optionsDone && a == "--") {
            optionsDone = true;
        } else if (takes("--output", "-o")) {
            args.output = value;
        } else if (!optionsDone && a == "--follow") {
            args.follow = true;
        } else if (takes("--host")) {
            args.host = value;
            args.liveOptions = true;
        } else if (takes("--port")) {
            if (!ParseInteger<std::uint16_t>(value, 1, 65535, args.port)) {
                PrintError("--port needs a number from 1 to 65535");
                return 2;
            }
            args.liveOptions = true;
        } else if (takes("--log")) {
            args.log = value;
            args.liveOptions = true;
        } else if (takes("--count")) {
            if (!ParseInteger<std::uint64_t>(value, 1, UINT64_MAX, args.count)) {
                PrintError("--count needs a positive number");
                return 2;
            }
            args.liveOptions = true;
        } else if (takes("--format")) {
            args.format = value;
            args.liveOptions = true;
            if (args.format != "records" && args.format != "frames" && args.format != "csv") {
                PrintError("--format is records, frames or csv");
                return 2;
            }
        } else if (takes("--limits")) {
            args.limits = value;
        } else if (!missingValue.empty()) {
            PrintError(std::string(missingValue) + " needs a value");
            return 2;
        } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
            PrintError("unknown option " + std::string(a) + " (see --help)");
            return 2;
        } else if (args.command.empty()) {
            args.command = a;
        } else {
            args.captures.emplace_back(a);
        }
    }
    if (args.command.empty()) {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
        return 2;
    }
    if (args.command != "csv" && args.command != "records" && args.command != "frames" &&
        args.command != "summary" && args.command != "listen") {
        PrintError("unknown command " + args.command + " (see --help)");
        return 2;
    }
    if (!args.output.empty() && args.command != "csv") {
        PrintError("-o is an option of csv only");
        return 2;
    }
    if (args.command == "listen") {
        if (!args.captures.empty()) {
            PrintError("listen takes no capture files (see --help)");
            return 2;
        }
        if (args.follow) {
            PrintError("--follow is an option of csv, records and frames");
            return 2;
        }
        if (!args.limits.empty() && args.format != "records") {
            PrintError(kLimitsUsage);
            return 2;
        }
        return -1;
    }
    if (args.liveOptions) {
        PrintError("--host, --port, --log, --count and --format are options of listen");
        return 2;
    }
    if (args.follow && args.command == "summary") {
        PrintError("--follow is an option of csv, records and frames");
        return 2;
    }
    if (args.follow && !args.output.empty()) {
        PrintError("--follow writes to stdout; -o cannot be used with it");
        return 2;
    }
    if (!args.limits.empty() && args.command != "summary" && args.command != "records") {
        PrintError(kLimitsUsage);
        return 2;
    }
    if (args.captures.empty()) {
        PrintError("no capture file given (see --help)");
        return 2;
    }
    return -1;
}

// Whether writing the output would replace one of the captures it is made from. Links and
// other names of one file count as that file.
bool IsOneOfTheCaptures(const std::string& output, const std::vector<std::string>& captures) {
    std::error_code ec;
    if (output.empty() || !std::filesystem::is_regular_file(output, ec)) {
        return false;
    }
    return exports::IsOneOfTheFiles(output, {captures.begin(), captures.end()});
}

}  // namespace

std::string JsonString(std::string_view text, bool latin1) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out.append(buf);
        } else if (c < 0x80) {
            out.push_back(ch);
        } else if (latin1) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (char32_t codePoint = 0; const auto length = Utf8SequenceAt(text, i, codePoint)) {
            out.append(text.substr(i, length));
            i += length - 1;
        } else {
            out.append("\xEF\xBF\xBD");  // U+FFFD
        }
    }
    out.push_back('"');
    return out;
}

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t codePoint = 0;
        const std::size_t length = c < 0x80 ? 1 : Utf8SequenceAt(text, i, codePoint);
        if (c < 0x20 || c == 0x7F) {
            AppendByteEscape(out, c);
        } else if (c < 0x80) {
            out.push_back(text[i]);
        } else if (length == 0) {
            // A byte of another encoding; 0x80 to 0x9F are controls in the 8-bit ones.
            if (c <= 0x9F) {
                AppendByteEscape(out, c);
            } else {
                out.push_back(text[i]);
            }
        } else {
            if (codePoint <= 0x9F) {
                for (std::size_t k = 0; k < length; ++k) {
                    AppendByteEscape(out, static_cast<unsigned char>(text[i + k]));
                }
            } else {
                out.append(text.substr(i, length));
            }
            i += length - 1;
        }
    }
    return out;
}

int RunTlm(int argc, const char* const* argv, FrameSource* source) {
    Arguments args;
    if (const int code = ParseArguments(argc, argv, args); code >= 0) {
        return code;
    }
    const bool listen = args.command == "listen";
    const std::string format = listen ? args.format : args.command;
    const bool live = listen || args.follow;

    if (IsOneOfTheCaptures(args.output, args.captures)) {
        PrintError(args.output + " is also a capture file of this run: nothing written");
        return 2;
    }

    std::optional<decoding::LimitTable> limits;
    if (!args.limits.empty()) {
        limits.emplace();
        if (!ReadLimitsFile(args.limits, *limits)) {
            return 1;
        }
        for (const decoding::LimitWarning& w : limits->warnings) {
            PrintError(args.limits + " line " + std::to_string(w.line) + ": " + w.text +
                       " (skipped)");
        }
    }

    OutputFile output;
    std::string error;
    if (!output.Open(args.output, error)) {
        PrintError("cannot write " + args.output + ": " + error);
        return 1;
    }
    std::string& out = output.Buffer();

    const exports::CsvWriter csv(format == "csv" ? LocaleDecimalSeparator() : '.');
    std::string currentPath;  // of the file being decoded, as a JSON string
    std::uint64_t recordNumber = 0;
    // listen --count: records past the count (in the piece that completed it) are not shown.
    const auto countReached = [&] { return args.count > 0 && recordNumber >= args.count; };

    CallbackSink::Handler onRecord;
    std::optional<CsvPipeline> csvPipeline;
    if (format == "csv") {
        out.append(exports::CsvWriter::Header());
        if (!live) {
            csvPipeline.emplace(csv, output, std::max(1u, std::thread::hardware_concurrency()));
        }
        onRecord = [&](std::string_view, std::span<const std::uint8_t> frame) {
            if (csvPipeline) {
                csvPipeline->Add(decoding::LogBytesOf(frame));
            } else if (!countReached()) {
                ++recordNumber;
                csv.AppendFrameRecord(out, decoding::LogBytesOf(frame));
                output.FlushIfFull();
            }
        };
    } else if (format == "records") {
        onRecord = [&](std::string_view timeStamp, std::span<const std::uint8_t> frame) {
            if (countReached()) {
                return;
            }
            const auto values = decoding::DecodeValues(frame);
            out.append("{\"record\": ");
            AppendInteger(out, ++recordNumber);
            out.append(", \"file\": ").append(currentPath);
            out.append(", \"time_stamp\": ").append(JsonString(timeStamp, true));
            out.append(", \"values\": {");
            for (std::size_t n = 0; n < values.size(); ++n) {
                out.append(n == 0 ? "\"" : ", \"")
                    .append(decoding::FieldTable[n].caption)
                    .append("\": ");
                AppendNumber(out, values[n]);
            }
            out.push_back('}');
            if (limits) {
                out.append(", \"limits\": {");
                bool first = true;
                for (std::size_t n = 0; n < values.size(); ++n) {
                    const auto state = decoding::StateOf(limits->fields[n], values[n]);
                    if (state == decoding::LimitState::None) {
                        continue;
                    }
                    out.append(first ? "\"" : ", \"").append(decoding::FieldTable[n].caption);
                    out.append("\": \"").append(decoding::LimitStateName(state)).push_back('"');
                    first = false;
                }
                out.push_back('}');
            }
            out.append("}\n");
            output.FlushIfFull();
        };
    } else if (format == "frames" && listen) {
        // One line per frame: --count still counts records.
        onRecord = [&](std::string_view, std::span<const std::uint8_t>) { ++recordNumber; };
    }
    FileSummary file;
    if (args.command == "summary" && limits) {
        onRecord = [&](std::string_view, std::span<const std::uint8_t> frame) {
            const auto values = decoding::DecodeValues(frame);
            for (std::size_t n = 0; n < values.size(); ++n) {
                const std::size_t k = BeyondIndex(decoding::StateOf(limits->fields[n], values[n]));
                if (k < kBeyondStates.size()) {
                    ++file.beyond[n][k];
                }
            }
        };
    }
    CallbackSink sink(onRecord);

    CaptureDecoder::Hooks hooks;
    if (args.command == "summary") {
        hooks.OnTimeStamp = [&file](std::string_view text) {
            if (file.firstTimeStamp.empty()) {
                file.firstTimeStamp = text;
            }
            file.lastTimeStamp = text;
        };
    }
    if (format == "frames") {
        hooks.OnFrame = [&](const decoding::FrameEvent& e) {
            // The frame that completed --count is the last one shown.
            const bool completedCount =
                e.outcome == FrameOutcome::Accepted && recordNumber == args.count;
            if (countReached() && !completedCount) {
                return;
            }
            const auto& f = e.frame;
            const bool isTimeStamp = e.kind == decoding::FrameKind::TimeStamp;
            const auto call = [&](std::size_t first) {
                const auto text = isTimeStamp ? std::nullopt : decoding::DecodeCall(f.bytes, first);
                return text ? JsonString(*text) : std::string("null");
            };
            out.append("{\"file\": ").append(currentPath);
            out.append(", \"offset\": ");
            AppendInteger(out, f.offset);
            out.append(", \"command\": ");
            if (f.bytes.empty()) {
                out.append("null");
            } else {
                AppendInteger(out, static_cast<unsigned>(f.bytes[0]));
            }
            out.append(", \"length\": ");
            AppendInteger(out, f.length);
            out.append(", \"kind\": \"").append(decoding::KindText(e.kind));
            out.append("\", \"source\": ").append(call(decoding::kSourceFirst));
            out.append(", \"destination\": ").append(call(decoding::kDestinationFirst));
            const bool accepted = e.outcome == FrameOutcome::Accepted;
            out.append(", \"accepted\": ").append(accepted ? "true" : "false");
            out.append(", \"reason\": ");
            out.append(accepted ? "null" : JsonString(decoding::ReasonText(e.outcome)));
            out.append(", \"hex\": \"");
            decoding::AppendHex(out, f.bytes, false);
            out.append("\"}\n");
            output.FlushIfFull();
        };
    }

    int exitCode = 0;
    if (listen) {
        currentPath = args.log.empty() ? std::string("null") : JsonString(args.log);
        const ListenTarget target{args.host, args.port, args.log};
        exitCode = Listen(argc, argv, target, sink, std::move(hooks), output, countReached);
    } else {
        CaptureDecoder decoder(sink, std::move(hooks));
        std::vector<FileSummary> summaries;
        std::uint64_t lastFileBytes = 0;
        for (const std::string& path : args.captures) {
            currentPath = JsonString(path);
            file = FileSummary{};
            file.path = path;
            const auto result =
                source != nullptr ? source->Decode(decoder) : decoder.DecodeCaptureFile(path);
            if (!result.opened || !result.error.empty()) {
                PrintError("cannot read " + path + ": " + result.error);
                exitCode = 1;
                file.readable = result.opened;
            }
            file.counters = result.counters;
            lastFileBytes = result.counters.bytes;
            if (args.command == "summary") {
                summaries.push_back(std::move(file));
            }
        }

        if (csvPipeline) {
            csvPipeline->Finish();
        }
        if (args.command == "summary") {
            FileSummary total;
            total.counters = decoder.Totals();
            for (const auto& s : summaries) {
                AppendSummary(out, s.path, s, limits ? &*limits : nullptr);
                for (std::size_t n = 0; n < total.beyond.size(); ++n) {
                    for (std::size_t k = 0; k < kBeyondStates.size(); ++k) {
                        total.beyond[n][k] += s.beyond[n][k];
                    }
                }
                out.push_back('\n');
                if (total.firstTimeStamp.empty()) {
                    total.firstTimeStamp = s.firstTimeStamp;
                }
                if (!s.lastTimeStamp.empty()) {
                    total.lastTimeStamp = s.lastTimeStamp;
                }
            }
            AppendSummary(out,
                          "total (" + std::to_string(summaries.size()) +
                              (summaries.size() == 1 ? " file)" : " files)"),
                          total, limits ? &*limits : nullptr);
            if (source != nullptr) {
                source->AppendSummary(out);
            }
        }
        if (args.follow) {
            const int code =
                Follow(argc, argv, {args.captures.back(), lastFileBytes}, decoder, output);
            exitCode = std::max(exitCode, code);
        }
    }

    if (!output.Commit(error)) {
        PrintError("cannot write " +
                   (args.output.empty() ? std::string("the output") : args.output) + ": " + error);
        return 1;
    }
    return exitCode;
}

}  // namespace veltara::cli

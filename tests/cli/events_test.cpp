// veltara-tlm csv --time and veltara-tlm events, run as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "cli/events_command.h"
#include "decoding/conversions.h"
#include "tests/support/frame_builder.h"

namespace veltara::cli {
namespace {

namespace fs = std::filesystem;
using testing::BinaryTimeStampFrame;
using testing::Bytes;
using testing::Concat;
using testing::Kiss;
using testing::TelemetryFrame;

// The frame position that Volt fills with a 16-bit millivolt value; in the event lines it shows up
// as the quantity "Batt Volt".
constexpr std::size_t kBattVoltPosition = 32;
// The milliseconds since the Unix epoch behind every LoggerStamp, so each expected time is this
// value plus the stamp's offset; for example LoggerStamp(60'000) is one minute after
// LoggerStamp(0).
constexpr std::uint64_t kBase = 1773648570250;  // 2026-03-16 08:09:30.250 UTC

// What one run of the tool gave: the exit status and the full text of stdout and stderr.
struct Result {
    int exitCode;
    std::string out;
    std::string err;
};

// Reads the whole file in binary mode, so CRLF line ends reach the tests unchanged.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits text at every `end`. The text must end with `end`, or the test fails: "a\r\nb\r\n" gives
// {"a", "b"}, while "a\r\nb" gives {"a"} and a failed expectation.
std::vector<std::string> Lines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(end, start)) != std::string::npos;) {
        lines.push_back(text.substr(start, at - start));
        start = at + end.size();
    }
    EXPECT_EQ(start, text.size()) << "text ends without a line end";
    return lines;
}

// A time-stamp frame as the logger writes it, ms after kBase.
Bytes LoggerStamp(std::uint64_t ms) {
    // The result of FormatUtcMilliseconds is dereferenced without a check, which holds for the
    // small offsets used here; the ";437.425 MHz" part follows the UTC text in the logger's own
    // form.
    const std::string text = *decoding::FormatUtcMilliseconds(kBase + ms) + ";437.425 MHz";
    // 0x09 is the KISS command byte that marks a time-stamp frame (frames reports these frames as
    // "command": 9, kind "timestamp").
    Bytes raw{0x09};
    raw.insert(raw.end(), text.begin(), text.end());
    return Kiss(raw);
}

// The same kind of frame with any text at all; text with no readable UTC time makes the tool drop
// the current reception time.
Bytes TextStamp(const std::string& text) {
    Bytes raw{0x09};
    raw.insert(raw.end(), text.begin(), text.end());
    return Kiss(raw);
}

// A telemetry frame with only the battery voltage set, already KISS-framed.
Bytes Volt(std::uint16_t millivolts) {
    return TelemetryFrame().Put16(kBattVoltPosition, millivolts).Kissed();
}

// Each test works in its own temporary directory, named after the test, with '/' replaced so that
// a parameterised name such as "Name/0" does not become a subdirectory.
class TlmEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir_ = fs::temp_directory_path() / ("veltara-tlm-events-test-" + name);
        // Clears whatever an earlier, interrupted run left in the directory, so each test starts
        // empty.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const char* name, const Bytes& bytes) {
        const auto path = (dir_ / name).string();
        testing::WriteFile(path, bytes);
        return path;
    }
    std::string WriteText(const char* name, const std::string& text) {
        const auto path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The tool runs through the shell with LC_ALL set for that run only. Its outputs go to files
    // in the test's directory. args is pasted in unquoted, so paths with spaces would split.
    Result Run(const std::string& args, const char* locale = "C") {
        const auto out = dir_ / "stdout";
        const auto err = dir_ / "stderr";
        const std::string command = std::string("LC_ALL=") + locale + " " + VELTARA_TLM + " " +
                                    args + " >" + out.string() + " 2>" + err.string();
        const int status = std::system(command.c_str());
        // WEXITSTATUS is read without checking WIFEXITED, so a tool killed by a signal does not
        // give a meaningful code here.
        return {WEXITSTATUS(status), ReadText(out), ReadText(err)};
    }

    fs::path dir_;
};

// Traces the reception time through a stream. The first record comes before any stamp, so its time
// is empty. LoggerStamp(0) gives kBase. The binary stamp 1001 ms later gives .251. The "no time"
// stamp clears the time. "08:40 UTC" has no date, so it gives no time either. LoggerStamp(60'000)
// gives kBase plus one minute.
TEST_F(TlmEvents, CsvWithTimesPutsTheReceptionTimeBeforeTheLegacyLineOrLeavesItEmpty) {
    const auto path = Write(
        "pass.kss",
        Concat({Volt(7000),  // before any time stamp
                LoggerStamp(0), Volt(7100), Kiss(BinaryTimeStampFrame(kBase + 1001)), Volt(7200),
                TextStamp("no time"), Volt(7300),  // a stamp without UTC clears the time
                TextStamp("08:40 UTC"), Volt(7400), LoggerStamp(60'000), Volt(7500)}));
    // The times must not depend on the locale, while each timed line must still hold the legacy
    // line of the same locale unchanged.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        const auto legacy = Run("csv " + path, locale);
        const auto timed = Run("csv --time " + path, locale);
        ASSERT_EQ(timed.exitCode, 0) << timed.err;
        const auto legacyLines = Lines(legacy.out, "\r\n");
        const auto lines = Lines(timed.out, "\r\n");
        const std::vector<std::string> times = {
            "", "2026-03-16T08:09:30.250Z", "2026-03-16T08:09:31.251Z", "",
            "", "2026-03-16T08:10:30.250Z"};
        // Six records plus the header line, and the legacy output must have exactly as many lines.
        ASSERT_EQ(lines.size(), times.size() + 1);
        ASSERT_EQ(legacyLines.size(), lines.size());
        // --time adds only a leading "Time (UTC);" column; every other column stays as the legacy
        // header has it.
        EXPECT_EQ(lines[0], "Time (UTC);" + legacyLines[0]);
        for (std::size_t k = 0; k < times.size(); ++k) {
            EXPECT_EQ(lines[k + 1], times[k] + ";" + legacyLines[k + 1]) << "record " << k + 1;
        }
    }
}

// 9000 records are more than two batches of the parallel writer. Every third record follows a
// stamp with no time, so its time column must be empty. Put32(75, i) stores the record's own
// number, so a line that ends up with another record's time shows up here.
TEST_F(TlmEvents, CsvWithTimesKeepsEachTimeWithItsRecordOverManyBatchesAndToAFile) {
    Bytes stream;
    constexpr std::uint32_t kRecords = 9000;  // more than two batches of the parallel writer
    for (std::uint32_t i = 1; i <= kRecords; ++i) {
        const Bytes stamp = i % 3 == 0 ? TextStamp("none") : LoggerStamp(i * 250);
        const Bytes record = TelemetryFrame().Put32(75, i).Kissed();
        stream.insert(stream.end(), stamp.begin(), stamp.end());
        stream.insert(stream.end(), record.begin(), record.end());
    }
    const auto path = Write("big.kss", stream);
    const auto target = dir_ / "out.csv";
    const auto r = Run("csv --time -o " + target.string() + " " + path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(ReadText(target), "\r\n");
    ASSERT_EQ(lines.size(), kRecords + 1);
    for (std::uint32_t i = 1; i <= kRecords; ++i) {
        const std::string& line = lines[i];
        // An ISO time such as "YYYY-MM-DDThh:mm:ss.mmmZ" is always 24 characters. For an empty
        // time the line starts with ';' and parsing starts at index 1.
        const std::string time = i % 3 == 0 ? "" : line.substr(0, 24);
        if (i % 3 != 0) {
            const std::string want =
                *decoding::FormatUtcMilliseconds(kBase + i * 250);  // "YYYY-MM-DD hh:mm:ss.mmm UTC"
            // Turns the formatter's "YYYY-MM-DD hh:mm:ss.mmm UTC" into the CSV form: characters
            // 0–9 are the date, characters 11–22 are the time of day with milliseconds, and "T"
            // and "Z" go around them.
            ASSERT_EQ(time, want.substr(0, 10) + "T" + want.substr(11, 12) + "Z") << i;
        }
        // Bytes RX, the 33rd legacy item, is the record's number.
        std::size_t at = time.size() + 1;
        // Moves past 32 separators to reach the 33rd legacy item.
        for (int item = 0; item < 32; ++item) {
            at = line.find(';', at) + 1;
        }
        // Values are printed with two decimals, so record 7 must read "7.00".
        ASSERT_EQ(line.substr(at, line.find(';', at) - at), std::to_string(i) + ".00") << i;
    }
}

// The thresholds are red-low, yellow-low, yellow-high and red-high. A reading below 7400 is red,
// one below 7600 is yellow, one above 8300 is yellow and one above 8400 is red. So 7500 is
// yellow-low, 7300 is red-low and 8350 is yellow-high.
const char* const kLimits = "Batt Volt = 7400, 7600, 8300, 8400\n";

// Trace of file a: record 1 (8000) is in range, record 2 (7500) is yellow-low, records 3 and 4
// (7300, 7200) are red-low and close the yellow event, and record 5 (8000) ends the red event.
// Red's worst value is the lowest, 7200, at record 4. Record numbers run on into file b (records 6
// and 7, pass 2). Record 7 follows a stamp with no time, so last_time is null, and the excursion
// is still open when the file ends.
TEST_F(TlmEvents, EventsAreJsonLinesInTheOrderTheyStartedWithPassAndFile) {
    const auto limits = WriteText("limits.ini", kLimits);
    // First file: yellow then red (a worse state is a new event), back in range. Second file,
    // an hour later: a high excursion still going on at the end.
    const auto a = Write("a.kss", Concat({LoggerStamp(0), Volt(8000), LoggerStamp(1000), Volt(7500),
                                          LoggerStamp(2000), Volt(7300), LoggerStamp(3000),
                                          Volt(7200), LoggerStamp(4000), Volt(8000)}));
    const auto b = Write(
        "b.kss", Concat({LoggerStamp(3'600'000), Volt(8350), TextStamp("no time"), Volt(8390)}));
    const auto r = Run("events --limits " + limits + " " + a + " " + b);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out, "\n");
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0],
              "{\"quantity\": \"Batt Volt\", \"state\": \"yellow-low\", \"first_record\": 2, "
              "\"first_time\": \"2026-03-16T08:09:31.250Z\", \"last_record\": 2, \"last_time\": "
              "\"2026-03-16T08:09:31.250Z\", \"records\": 1, \"worst_value\": 7500, "
              "\"worst_record\": 2, \"open\": false, \"pass\": 1, \"file\": \"" +
                  a + "\"}");
    EXPECT_EQ(lines[1],
              "{\"quantity\": \"Batt Volt\", \"state\": \"red-low\", \"first_record\": 3, "
              "\"first_time\": \"2026-03-16T08:09:32.250Z\", \"last_record\": 4, \"last_time\": "
              "\"2026-03-16T08:09:33.250Z\", \"records\": 2, \"worst_value\": 7200, "
              "\"worst_record\": 4, \"open\": false, \"pass\": 1, \"file\": \"" +
                  a + "\"}");
    EXPECT_EQ(lines[2],
              "{\"quantity\": \"Batt Volt\", \"state\": \"yellow-high\", \"first_record\": 6, "
              "\"first_time\": \"2026-03-16T09:09:30.250Z\", \"last_record\": 7, \"last_time\": "
              "null, \"records\": 2, \"worst_value\": 8390, \"worst_record\": 7, \"open\": true, "
              "\"pass\": 2, \"file\": \"" +
                  b + "\"}");
}

// The missing file is named on stderr and gives exit code 1, but file a is still decoded. Its 7000
// starts a red-low event, 8000 ends it, and no stamp comes before them, so first_time is null.
TEST_F(TlmEvents, AnUnreadableCaptureIsSaidAndTheOthersStillGiveTheirEvents) {
    const auto limits = WriteText("limits.ini", kLimits);
    const auto a = Write("a.kss", Concat({Volt(7000), Volt(8000)}));
    const auto r =
        Run("events --limits " + limits + " " + (dir_ / "missing.kss").string() + " " + a);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("missing.kss"), std::string::npos) << r.err;
    const auto lines = Lines(r.out, "\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"first_time\": null"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"file\": \"" + a + "\""), std::string::npos) << lines[0];
}

// One wrong command line, with the exit code it must give and a part of the error text that must
// appear.
struct UsageCase {
    const char* name;
    std::string args;  // "LIMITS" and "CAPTURE" stand for files that exist
    int exitCode;
    std::string error;
};

// Lets gtest print a case by its name instead of by its bytes.
std::ostream& operator<<(std::ostream& os, const UsageCase& c) {
    return os << c.name;
}

class TlmEventsUsage : public TlmEvents, public ::testing::WithParamInterface<UsageCase> {};

// Real files stand in for the placeholders, so each refusal is about the arguments alone. Only the
// first occurrence of each word is replaced.
TEST_P(TlmEventsUsage, IsRefusedWithTheReason) {
    const UsageCase& c = GetParam();
    const auto limits = WriteText("limits.ini", kLimits);
    const auto capture = Write("a.kss", Volt(7000));
    std::string args = c.args;
    for (const auto& [word, path] :
         {std::pair{std::string("LIMITS"), limits}, std::pair{std::string("CAPTURE"), capture}}) {
        if (const auto at = args.find(word); at != std::string::npos) {
            args.replace(at, word.size(), path);
        }
    }
    const auto r = Run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // A refused command must write nothing to stdout.
    EXPECT_EQ(r.out, "");
}

// Exit code 2 is for usage errors. A limits file that cannot be read is a read failure and gives
// 1. The name lambda turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Arguments, TlmEventsUsage,
    ::testing::Values(
        UsageCase{"EventsWithoutLimits", "events CAPTURE", 2, "events needs --limits FILE"},
        UsageCase{"EventsWithoutCapture", "events --limits LIMITS", 2, "no capture file given"},
        UsageCase{"EventsFollowing", "events --follow --limits LIMITS CAPTURE", 2,
                  "--follow is an option of csv, records and frames"},
        UsageCase{"EventsToAFile", "events -o x.jsonl --limits LIMITS CAPTURE", 2,
                  "--output is an option of csv and layout, not of events"},
        UsageCase{"LimitsFileMissing", "events --limits /no/such/limits.ini CAPTURE", 1,
                  "cannot read /no/such/limits.ini"},
        UsageCase{"TimeOnRecords", "records --time CAPTURE", 2, "--time is an option of csv"},
        UsageCase{"TimeOnListenRecords", "listen --time --format records", 2,
                  "listen takes --time with --format csv only"}),
    [](const auto& p) { return std::string(p.param.name); });

// Calls LimitEventLine directly. records is 1 because the event starts and ends at record 12. A
// first time of 0 is a real time and is printed, while lastTime, left unset here, comes out null.
// The worst value 125.5 is printed as it is, with no fixed decimals. The file argument is written
// out as given, so "null" appears unquoted.
TEST(LimitEventLine, WritesNullForMissingTimesAndFractionsOfAValueAsTheyAre) {
    decoding::LimitEvent event;
    event.field = 0;  // "Time", in seconds with hundredths
    event.state = decoding::LimitState::RedHigh;
    event.firstRecord = 12;
    event.lastRecord = 12;
    event.firstTime = 0;
    event.worst = 125.5;
    event.worstRecord = 12;
    EXPECT_EQ(LimitEventLine(event, 3, "null"),
              "{\"quantity\": \"Time\", \"state\": \"red-high\", \"first_record\": 12, "
              "\"first_time\": \"1970-01-01T00:00:00.000Z\", \"last_record\": 12, "
              "\"last_time\": null, \"records\": 1, \"worst_value\": 125.5, \"worst_record\": 12, "
              "\"open\": false, \"pass\": 3, \"file\": null}\n");
}

}  // namespace
}  // namespace veltara::cli

/*
 * Tests the veltara-tlm command-line tool, mostly by running the built program through the shell
 * and checking its exit code, standard output and standard error. Some suites instead call the
 * argument parser, the signal handling, the piece decoder, the settings reader and the text
 * escaping directly, in this process. Each Tlm test gets its own temporary directory: Write puts
 * captures there, Run sends the tool's two output streams to files there, and Entries lists what
 * else is left behind. Exit code 0 means success, 1 a file that cannot be read or written, and 2 a
 * usage error. TwoRecords is the small capture that most of the tests share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "cli/output_platform.h"
#include "cli/output_writers.h"
#include "cli/piece_decoder.h"
#include "cli/stop_signal.h"
#include "cli/tlm_commands.h"
#include "decoding/capture_decoder.h"
#include "decoding/field_table.h"
#include "decoding/layout/builtin_layout.h"
#include "decoding/layout/layout_reader.h"
#include "decoding/limits.h"
#include "decoding/settings_file.h"
#include "decoding/worker.h"
#include "export/csv_writer.h"
#include "tests/support/frame_builder.h"
#include "tests/support/reference_texts.h"

namespace veltara::cli {
namespace {

namespace fs = std::filesystem;
using testing::BinaryTimeStampFrame;
using testing::Bytes;
using testing::Concat;
using testing::Kiss;
using testing::TelemetryFrame;
using testing::TimeStampFrame;

// What one run of the tool gave: the exit status and the full text of stdout and stderr.
struct Result {
    int exitCode;
    std::string out;
    std::string err;
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Same splitting as in the events tests; the end marker is a char pointer, so its length comes
// from string_view.
std::vector<std::string> Lines(const std::string& text, const char* end = "\n") {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(end, start)) != std::string::npos;) {
        lines.push_back(text.substr(start, at - start));
        start = at + std::string_view(end).size();
    }
    EXPECT_EQ(start, text.size()) << "text ends without a line end";
    return lines;
}

class Tlm : public ::testing::Test {
  protected:
    void SetUp() override {
        // Parameterised tests are named "Name/0": one directory each, not one below another.
        // The process id keeps two builds' runs of one test apart.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir_ = fs::temp_directory_path() /
               ("veltara-tlm-test-" + name + "-" + std::to_string(getpid()));
        // Clears whatever an earlier, interrupted run left in the directory, so every test starts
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

    // The names in the test's directory, but for the files that Run writes.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const auto name = e.path().filename().string();
            // Run's own output files are left out, so the lists compared below hold only what the
            // tool itself created.
            if (name != "stdout" && name != "stderr") {
                names.push_back(name);
            }
        }
        // Sorted so that comparisons do not depend on the order in which the directory is read.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs the tool in workDir, or in the test's working directory when it is empty.
    Result Run(const std::string& args, const char* locale = "C", const fs::path& workDir = {}) {
        const auto out = dir_ / "stdout";
        const auto err = dir_ / "stderr";
        // The directory is single-quoted for the shell. The cd comes first, so LC_ALL applies only
        // to the tool.
        const std::string cd = workDir.empty() ? "" : "cd '" + workDir.string() + "' && ";
        const std::string command = cd + "LC_ALL=" + locale + " " + VELTARA_TLM + " " + args +
                                    " >" + out.string() + " 2>" + err.string();
        // WEXITSTATUS is read without checking WIFEXITED, so a tool ended by a signal gives no
        // meaningful code here.
        const int status = std::system(command.c_str());
        return {WEXITSTATUS(status), ReadText(out), ReadText(err)};
    }

    fs::path dir_;
};

// Two records with known values, a frame of another station and a time stamp between.
Bytes TwoRecords() {
    // Record 1 stores 12550 at position 19, which is Time 125.50. It stores 0xFFF4 at position 36,
    // which is Temp BC1 -12, read as signed. It stores 0x80000000 at position 75, which is Bytes
    // RX 2147483648, read as unsigned. The OM9SAT frame is rejected for its source. Record 2's
    // byte 0xA5 at position 23 splits into 0xA0 = 160 and 0x05 = 5, the CSV's second and third
    // values.
    return Concat(
        {Kiss(TimeStampFrame("2026-03-14 08:15:02.250 UTC;437.425 MHz")),
         TelemetryFrame().Put32(19, 12550).Put16(36, 0xFFF4).Put32(75, 0x80000000u).Kissed(),
         TelemetryFrame(148, "OM9SAT").Kissed(),
         Kiss(TimeStampFrame("2026-03-14 08:15:12.250 UTC")),
         TelemetryFrame().Put8(23, 0xA5).Put16(24, 10000).Kissed()});
}

// Each CSV line ends with CRLF, and each of its values, header captions included, is followed by
// ';'.
TEST_F(Tlm, CsvHasTheHeaderAndOneLinePerRecord) {
    const auto path = Write("pass1.kss", TwoRecords());
    const auto r = Run("csv " + path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out, "\r\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("Time;Power Mode;Sat Mode;Solar V1;"));
    EXPECT_TRUE(lines[0].ends_with(";RSSI;Bytes RX;Bytes TX;"));
    EXPECT_EQ(lines[1],
              "125.50;0.00;0.00;0.00;0.00;0.00;0.00;0.00;0.00;-12.00;0.00;0.00;0.00;0.00;0.00;"
              "0.00;0.00;0.00;0.00;0.00;0.00;0.00;0.00;0.00;0.00;0.00;0.00;0.00;0.00;0.00;0.00;"
              "0.00;2147483648.00;0.00;");
    EXPECT_TRUE(lines[2].starts_with("0.00;160.00;5.00;10000.00;0.00;"));
    for (const auto& line : lines) {
        // 34 separators means 34 values, the same count that layout check reports as quantities.
        EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 34);
    }
}

TEST_F(Tlm, CsvKeepsTheRecordOrderOfALargeLoad) {
    // More records than one batch of the parallel writer, over two files.
    Bytes stream;
    for (std::uint32_t i = 1; i <= 9000; ++i) {
        const Bytes f = TelemetryFrame().Put32(75, i).Put32(19, i * 7).Kissed();
        stream.insert(stream.end(), f.begin(), f.end());
    }
    const auto a = Write("a.kss", stream);
    const auto r = Run("csv " + a + " " + a);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out, "\r\n");
    ASSERT_EQ(lines.size(), 18001u);
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const std::uint32_t i = static_cast<std::uint32_t>((n - 1) % 9000 + 1);
        const std::string expected = testing::CsvLineOf(
            decoding::DecodeValues(TelemetryFrame().Put32(75, i).Put32(19, i * 7).Raw()));
        // CsvLineOf includes the CRLF, and Lines has already removed it.
        ASSERT_EQ(lines[n] + "\r\n", expected) << "line " << n;
    }
}

TEST_F(Tlm, CsvTakesTheDecimalSeparatorOfTheLocale) {
    // Only checks that the locale exists, then resets LC_NUMERIC to C so the rest of this process
    // keeps '.'; the tool gets the German locale through LC_ALL.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine";
    }
    std::setlocale(LC_NUMERIC, "C");
    const auto path = Write("pass1.kss", TwoRecords());
    const auto r = Run("csv " + path, "de_DE.UTF-8");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // In this locale the decimal separator is a comma: 125,50.
    EXPECT_TRUE(Lines(r.out, "\r\n")[1].starts_with("125,50;0,00;0,00;"));
}

// A successful -o run replaces the old content completely and prints nothing to stdout. A target
// in a directory that does not exist makes the run fail with the path named on stderr, and nothing
// is created there.
TEST_F(Tlm, CsvToAFileReplacesItWholeOrLeavesItAlone) {
    const auto path = Write("pass1.kss", TwoRecords());
    const auto target = dir_ / "out.csv";
    { std::ofstream(target) << "older"; }
    auto r = Run("csv -o " + target.string() + " " + path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Lines(ReadText(target), "\r\n").size(), 3u);

    const auto missingDir = dir_ / "no" / "such" / "dir.csv";
    r = Run("csv -o " + missingDir.string() + " " + path);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(missingDir.string()), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(missingDir));

    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) {
        ++entries;
    }
    // Exactly the four expected entries, which shows that no temporary file was left behind by
    // either run.
    EXPECT_EQ(entries, 4u) << "pass1.kss, out.csv, stdout, stderr: no temporary file is left";
}

// Record numbers run on across files, so the second copy's second record is record 4. Values have
// no fixed decimals (125.5, -12). time_stamp holds the stamp's text only up to the ';', without
// the frequency.
TEST_F(Tlm, RecordsAreJsonLinesWithNumbersAndTheirFile) {
    const auto path = Write("a.kss", TwoRecords());
    const auto r = Run("records " + path + " " + path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("{\"record\": 1, \"file\": \"" + path +
                                     "\", \"time_stamp\": \"2026-03-14 08:15:02.250 UTC\", "
                                     "\"values\": {\"Time\": 125.5, \"Power Mode\": 0, "))
        << lines[0];
    EXPECT_NE(lines[0].find("\"Temp BC1\": -12, "), std::string::npos);
    EXPECT_TRUE(lines[0].ends_with("\"Bytes RX\": 2147483648, \"Bytes TX\": 0}}"));
    EXPECT_TRUE(lines[3].starts_with("{\"record\": 4, "));
}

// A binary stamp is listed by frames as a time-stamp frame of 9 bytes, and records shows its
// milliseconds as UTC text.
TEST_F(Tlm, AGrSatellitesStampIsATimeStampFrameAndTheTimeOfTheRecords) {
    const auto path = Write(
        "g.kss", Concat({Kiss(BinaryTimeStampFrame(1600000000123)), TelemetryFrame().Kissed()}));
    const auto frames = Run("frames " + path);
    ASSERT_EQ(frames.exitCode, 0) << frames.err;
    const auto lines = Lines(frames.out);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string part :
         {"\"command\": 9,", "\"length\": 9,", "\"kind\": \"timestamp\"",
          "\"reason\": \"time stamp\"", "\"hex\": \"0900000174876E807B\""}) {
        EXPECT_NE(lines[0].find(part), std::string::npos) << part << " in " << lines[0];
    }
    const auto records = Run("records " + path);
    ASSERT_EQ(records.exitCode, 0) << records.err;
    EXPECT_NE(records.out.find("\"time_stamp\": \"2020-09-13 12:26:40.123 UTC\""),
              std::string::npos)
        << records.out;
}

// Trace of the stream. The two junk bytes put the first frame at offset 2. "t UTC" is 6 bytes with
// its command byte. NOCALL-5 is the only accepted telemetry. Each "bad" frame is short and carries
// the escape warning. FESC then FEND gives an empty frame with an invalid escape. The next FEND
// starts the second "bad". DC 01 becomes a frame with command 220. The last, unclosed frame gives
// no line, so there are 8 lines in all.
TEST_F(Tlm, FramesDescribeEveryCompleteFrame) {
    Bytes bad = TelemetryFrame(20).Kissed();
    bad.insert(bad.end() - 1, 0xDB);            // FESC right before the closing FEND
    const Bytes stream = Concat({{0x55, 0x66},  // junk before the first FEND
                                 Kiss(TimeStampFrame("t UTC")),
                                 TelemetryFrame(148, "NOCALL", 5).Kissed(),
                                 bad,
                                 TelemetryFrame(60).Kissed(),
                                 TelemetryFrame(148, "OM9SAT", 0).Kissed(),
                                 {0xDB, 0xC0},  // an escape error in an otherwise empty frame
                                 bad,           // then KISS reads on with the byte after the FEND
                                 {0xDC, 0x01, 0xC0},
                                 {0xC0, 0x00, 0xAA}});  // cut off by the end
    const auto path = Write("f.kss", stream);
    const auto r = Run("frames " + path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "{\"file\": \"" + path +
                            "\", \"offset\": 2, \"command\": 9, \"length\": 6, \"kind\": "
                            "\"timestamp\", \"source\": null, \"destination\": null, "
                            "\"accepted\": false, \"reason\": \"time stamp\", \"hex\": "
                            "\"097420555443\"}");
    const std::vector<std::vector<std::string>> expected{
        {"\"offset\": 2,"},
        {"\"length\": 148,", "\"kind\": \"telemetry\"", "\"source\": \"NOCALL-5\"",
         "\"destination\": \"CQ\"", "\"accepted\": true", "\"reason\": null"},
        {"\"length\": 20,", "\"kind\": \"telemetry\"", "\"accepted\": false",
         "\"reason\": \"short\", \"warning\": \"escape at the end\", \"hex\""},
        {"\"length\": 60,", "\"kind\": \"telemetry\"", "\"reason\": \"short\""},
        {"\"kind\": \"other\"", "\"source\": \"OM9SAT\"", "\"reason\": \"source\""},
        {"\"command\": null,", "\"length\": 0,", "\"kind\": \"other\"", "\"source\": null",
         "\"reason\": \"invalid escape\"", "\"hex\": \"\""},
        {"\"length\": 20,", "\"warning\": \"escape at the end\""},
        {"\"command\": 220,", "\"length\": 2,", "\"kind\": \"other\"",
         "\"reason\": \"KISS command\", \"hex\": \"DC01\"}"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        for (const auto& part : expected[i]) {
            EXPECT_NE(lines[i].find(part), std::string::npos) << part << " in " << lines[i];
        }
        // The warning is on the lines of the frames it concerns only.
        EXPECT_EQ(lines[i].find("warning") != std::string::npos, i == 2 || i == 6) << lines[i];
    }
    const auto summary = Run("summary " + path);
    // The summary counts the accepted telemetry frame and both escape warnings from the same
    // stream.
    EXPECT_NE(summary.out.find("  records:           1\n"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("  escape at the end: 2\n"), std::string::npos) << summary.out;
}

// The missing file comes first: exit code 1 and a "cannot read" message, yet the good file still
// gets its own block. TwoRecords holds 5 frames (2 stamps and 3 telemetry frames), 2 records and 1
// frame rejected for its source. The total names both files given.
TEST_F(Tlm, SummaryCountsPerFileAndGoesOnPastAnUnreadableFile) {
    const auto good = Write("good.kss", TwoRecords());
    const auto missing = (dir_ / "missing.kss").string();
    const auto r = Run("summary " + missing + " " + good);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot read " + missing), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(good + "\n  bytes:"), std::string::npos) << r.out;
    for (const char* part :
         {"  frames:            5\n", "  time stamps:       2\n", "  records:           2\n",
          "  rejected frames:   1\n", "    source:          1\n",
          "  first time stamp: 2026-03-14 08:15:02.250 UTC\n",
          "  last time stamp:  2026-03-14 08:15:12.250 UTC\n", "total (2 files)\n"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part << " in\n" << r.out;
    }
}

// A text file that holds no frame is reported by name and makes the exit code 1, but the good
// file's 2 records still come out. On its own, the good file gives 0.
TEST_F(Tlm, AFileThatIsNeitherACaptureNorAnExportIsSaidToBe) {
    const auto good = Write("good.kss", TwoRecords());
    const std::string notes = "a note\n2026-03-16 08:09:30 with no frame\n";
    const auto text = Write("notes.txt", Bytes(notes.begin(), notes.end()));
    const auto r = Run("records " + text + " " + good);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(text + " is neither a KISS capture nor a SatNOGS export: nothing read"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Lines(r.out).size(), 2u);
    EXPECT_EQ(Run("records " + good).exitCode, 0);
}

// The whole output for a fixture that holds every outcome (see tests/data/README.md).
TEST_F(Tlm, FramesOfAFixtureWithEveryReasonMatchTheGoldenFile) {
    // The fixture directory, set by the build.
    const fs::path data = VELTARA_TEST_DATA;
    const std::string expected = ReadText(data / "every-reason.frames.jsonl");
    ASSERT_FALSE(expected.empty());
    // First makes sure the golden file holds every reason, so that an emptied or shortened golden
    // file cannot pass the comparison.
    for (const char* reason : {"\"time stamp\"", "\"invalid escape\"", "\"no UTC\"", "\"source\"",
                               "\"packet type\"", "\"short\"", "null"}) {
        EXPECT_NE(expected.find(std::string("\"reason\": ") + reason), std::string::npos)
            << "the golden file has no frame with reason " << reason;
    }
    // Runs in the fixture directory with a relative name, so the "file" fields match the golden
    // file byte for byte.
    const auto r = Run("frames every-reason.kss", "C", data);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

// A directory is a file that cannot be read. It gets "cannot read" with the system's reason and
// exit code 1, and all 5 frame lines come from the good file only.
TEST_F(Tlm, ADirectoryGivenAsACaptureIsReportedAndTheLoadGoesOn) {
    const auto good = Write("good.kss", TwoRecords());
    const auto folder = (dir_ / "folder.kss").string();
    fs::create_directory(folder);
    const auto r = Run("frames " + folder + " " + good);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("veltara-tlm: cannot read " + folder + ": "), std::string::npos) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u);
    for (const auto& line : lines) {
        EXPECT_TRUE(line.starts_with("{\"file\": \"" + good + "\", ")) << line;
    }
}

TEST_F(Tlm, LimitsCountAndNameTheFieldsBeyondAThreshold) {
    // Record 1: Time 125.5 s, Temp BC1 -12 C; record 2: Solar V1 10000 mV, Temp BC1 0 C.
    const auto path = Write("pass1.kss", TwoRecords());
    const auto limits = Write("limits.ini", Bytes{});
    {
        std::ofstream(limits) << "# test\nTime = , 200\nTemp BC1 = -10, -5, , 0\n"
                                 "Solar V1 = ,,9999\nNo Such = 1\nSolar V2 7\n";
    }
    auto r = Run("records --limits " + limits + " " + path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(
        lines[0].ends_with("}, \"limits\": {\"Time\": \"yellow-low\", \"Temp BC1\": \"red-low\"}}"))
        << lines[0];
    // 0 is not above a red high of 0; 10000 is above a yellow high of 9999.
    EXPECT_TRUE(lines[1].ends_with(
        "}, \"limits\": {\"Time\": \"yellow-low\", \"Solar V1\": \"yellow-high\"}}"))
        << lines[1];
    EXPECT_NE(r.err.find(limits + " line 5: unknown caption \"No Such\""), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(limits + " line 6: not "), std::string::npos) << r.err;

    // The same capture twice doubles each count: Time yellow-low 4, Solar V1 yellow-high 2, Temp
    // BC1 red-low 2. Quantities are listed in field order, not in the limits file's order.
    r = Run("summary --limits " + limits + " " + path + " " + path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string total = r.out.substr(r.out.find("total (2 files)"));
    EXPECT_NE(
        total.find("  beyond limits:\n"
                   "    Time:            red-low 0, yellow-low 4, yellow-high 0, red-high 0\n"
                   "    Solar V1:        red-low 0, yellow-low 0, yellow-high 2, red-high 0\n"
                   "    Temp BC1:        red-low 2, yellow-low 0, yellow-high 0, red-high 0\n"),
        std::string::npos)
        << total;

    // Records without --limits carry no "limits"; a missing file is an error.
    EXPECT_EQ(Run("records " + path).out.find("\"limits\""), std::string::npos);
    // A limits file that does not exist is a read failure, exit code 1, unlike csv --limits, which
    // is a usage error (2) because csv takes no limits.
    r = Run("summary --limits " + (dir_ / "none.ini").string() + " " + path);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot read"), std::string::npos);
    EXPECT_EQ(Run("csv --limits " + limits + " " + path).exitCode, 2);
}

TEST_F(Tlm, RefusesBadUsage) {
    // No arguments, an unknown command, csv without a capture and -o on summary each give exit
    // code 2.
    EXPECT_EQ(Run("").exitCode, 2);
    EXPECT_EQ(Run("dance x.kss").exitCode, 2);
    EXPECT_EQ(Run("csv").exitCode, 2);
    EXPECT_EQ(Run("summary -o x.csv a.kss").exitCode, 2);
    const auto help = Run("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: veltara-tlm"), std::string::npos);
    // --version prints the program name and version, then a newline, on stdout.
    EXPECT_EQ(Run("--version").out, "veltara-tlm 0.2\n");
}

// None of these files exist, so every refusal must come from the arguments alone, with exit code 2
// and a message that starts with the program name.
TEST_F(Tlm, RefusesBadUsageOfListenAndFollow) {
    for (const char* args : {
             "listen x.kss",                           // listen reads no files
             "listen --follow",                        // --follow is for files
             "listen --port 0",                        // ports are 1 to 65535
             "listen --port 70000",                    //
             "listen --port",                          // a value is missing
             "listen --count 0",                       // a count is positive
             "listen --format json",                   // records, frames or csv
             "records --port 8001 x.kss",              // options of listen only
             "summary --follow x.kss",                 // --follow is for csv, records, frames
             "csv --follow -o out.csv x.kss",          // --follow writes to stdout
             "listen --format csv --limits l.ini",     // limits mark records only
             "listen --format frames --limits l.ini",  //
             "frames --limits l.ini x.kss",            //
         }) {
        const auto r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_NE(r.err.find("veltara-tlm: "), std::string::npos) << args;
    }
}

// listen and --follow need the live library, which a build without Qt leaves out.
#ifdef VELTARA_TLM_HAS_LIVE
constexpr bool kHasLive = true;
#else
// Lets the live tests below be skipped at run time instead of left out of the build.
constexpr bool kHasLive = false;
#endif
constexpr const char* kNoLive = "listen is not part of a build without Qt (VELTARA_BUILD_GUI=OFF)";

// A connection refused on the first try ends the run with exit code 1 and the address named. The
// --log file must not be created.
TEST_F(Tlm, ListenSaysAFirstConnectionThatFails) {
    if (!kHasLive) {
        GTEST_SKIP() << kNoLive;
    }
    // Port 1 on the loopback has no KISS server (and no other listener to take it).
    const auto r = Run("listen --port 1 --log " + (dir_ / "l.kss").string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot connect to 127.0.0.1:1: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir_ / "l.kss"));  // no empty log left behind
}

// listen --share without a SiDS server is refused before anything is received, and ends as a
// usage error, not as a crash.
TEST_F(Tlm, ListenShareWithoutAServerSaysSo) {
    if (!kHasLive) {
        GTEST_SKIP() << kNoLive;
    }
    // XDG_CONFIG_HOME points at an empty folder, so no conf.ini can supply a server address. The
    // text is passed as Run's locale argument, which puts it straight after LC_ALL= on the command
    // line.
    fs::create_directories(dir_ / "config");
    const std::string env = "C XDG_CONFIG_HOME=" + (dir_ / "config").string();
    const auto r = Run("listen --port 1 --share", env.c_str());
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("no SiDS server: set SIDS_URL in conf.ini or give --url"),
              std::string::npos)
        << r.err;
}

// An empty limits file is accepted. The failure is the connection, which shows that --limits got
// past the usage check for listen.
TEST_F(Tlm, ListenTakesLimitsForItsRecords) {
    if (!kHasLive) {
        GTEST_SKIP() << kNoLive;
    }
    const auto limits = Write("limits.ini", Bytes{});
    // Past the usage check, on to the connection (port 1 has no server).
    const auto r = Run("listen --port 1 --limits " + limits);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("cannot connect to 127.0.0.1:1: "), std::string::npos) << r.err;
}

// One kind of limits file that is not an ordinary short file, with the expected exit code and
// message.
struct LimitsFileCase {
    const char* name;
    // Makes the limits file in dir and returns its path.
    std::string (*make)(const fs::path& dir);
    int exitCode;
    // Must appear on stderr straight after the limits file's path.
    const char* error;       // part of stderr
    const char* beyondTime;  // the summary's Time line, empty when no summary
};

// Opening a FIFO for reading with no writer blocks, so the tool must refuse it by its type instead
// of opening it.
std::string LimitsFifo(const fs::path& dir) {
    const auto path = (dir / "limits.ini").string();
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
}

// An endless device; it must also be refused as not a regular file.
std::string LimitsDevice(const fs::path&) {
    return "/dev/zero";
}

// The first line counts; the one after the first 64 KiB, which would make Time red, does not.
std::string LimitsOverLong(const fs::path& dir) {
    const auto path = (dir / "limits.ini").string();
    // Starts with a UTF-8 byte order mark and uses a CRLF line end, both of which must still be
    // read. The 70 KiB of '#' push the second Time line past the 64 KiB cut.
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFTime = , 200\r\n"
                                          << std::string(70 * 1024, '#') << "\nTime = 1000\n";
    return path;
}

// Lets gtest print a case by its name.
void PrintTo(const LimitsFileCase& c, std::ostream* os) {
    *os << c.name;
}

class TlmLimitsFile : public Tlm, public ::testing::WithParamInterface<LimitsFileCase> {};

TEST_P(TlmLimitsFile, IsReadByTheRulesOfTheWindow) {
    const LimitsFileCase& c = GetParam();
    const auto capture = Write("pass1.kss", TwoRecords());
    // The case builds its file in the test's directory; for Device this is a fixed path outside
    // it.
    const auto limits = c.make(dir_);
    const auto r = Run("summary --limits " + limits + " " + capture);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(limits + c.error), std::string::npos) << r.err;
    // An empty beyondTime means the run must print no summary at all; otherwise, for OverLong,
    // both records are yellow-low under the first line's threshold of 200.
    if (*c.beyondTime != '\0') {
        EXPECT_NE(r.out.find(c.beyondTime), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TlmLimitsFile,
    ::testing::Values(
        LimitsFileCase{"Fifo", LimitsFifo, 1, ": not a regular file", ""},
        LimitsFileCase{"Device", LimitsDevice, 1, ": not a regular file", ""},
        LimitsFileCase{
            "OverLong", LimitsOverLong, 0,
            " is longer than 64 KiB: only its first 64 KiB were read",
            "    Time:            red-low 0, yellow-low 2, yellow-high 0, red-high 0\n"}),
    [](const auto& param) { return std::string(param.param.name); });

// A file name as a shell command line takes it, whatever bytes it holds.
std::string Quoted(const std::string& text) {
    // Wraps the text in single quotes and turns each ' into '\'' (close the quote, add an escaped
    // quote, reopen), so a'b becomes 'a'\''b'.
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// The bytes 0xFF and 0xC3 are not valid UTF-8 here. In JSON each of them must become U+FFFD (EF BF
// BD), and no raw 0xFF may appear in either command's output.
TEST_F(Tlm, JsonStaysValidForAFileNameThatIsNotUtf8) {
    const auto path = Write("pass\xFF\xC3.kss", TwoRecords());
    const std::string shown = (dir_ / "pass\xEF\xBF\xBD\xEF\xBF\xBD.kss").string();
    for (const char* command : {"records", "frames"}) {
        const auto r = Run(std::string(command) + " " + Quoted(path));
        ASSERT_EQ(r.exitCode, 0) << command << ": " << r.err;
        EXPECT_NE(r.out.find("\"file\": \"" + shown + "\""), std::string::npos)
            << command << ": " << r.out.substr(0, 200);
        EXPECT_EQ(r.out.find('\xFF'), std::string::npos) << command;
    }
}

TEST_F(Tlm, TextFromCapturesAndFileNamesReachesTheTerminalEscaped) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL inside the string.
    const std::string stamp = "2026-03-14 08:15\x1b[2J\r\nforged line\0 UTC"s;
    Bytes stampFrame{0x09};
    stampFrame.insert(stampFrame.end(), stamp.begin(), stamp.end());
    const auto path = Write("a\nb\x1b.kss", Concat({Kiss(stampFrame), TelemetryFrame().Kissed()}));
    const auto missing = (dir_ / "gone\x07\n.kss").string();
    const auto r = Run("summary " + Quoted(path) + " " + Quoted(missing));
    EXPECT_EQ(r.exitCode, 1);
    // Each control byte is shown as \x followed by two hex digits; ordinary text stays as it is.
    const std::string shownStamp = "2026-03-14 08:15\\x1b[2J\\x0d\\x0aforged line\\x00 UTC";
    EXPECT_NE(r.out.find((dir_ / "a\\x0ab\\x1b.kss").string() + "\n  bytes:"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  first time stamp: " + shownStamp + "\n"), std::string::npos) << r.out;
    // Even the system's error message must show the file name escaped, control characters
    // included.
    EXPECT_EQ(r.err, "veltara-tlm: cannot read " + (dir_ / "gone\\x07\\x0a.kss").string() +
                         ": No such file or directory\n");
    // None of the raw control bytes may reach either stream.
    for (const char control : {'\x1b', '\r', '\0', '\x07'}) {
        EXPECT_EQ(r.out.find(control), std::string::npos) << int{control};
        EXPECT_EQ(r.err.find(control), std::string::npos) << int{control};
    }
}

// /dev/stdin fed by a pipe, and a /dev/fd path from bash process substitution, must give the same
// output as the file itself, though neither can be read twice or seeked.
TEST_F(Tlm, CsvReadsPipesLikeFiles) {
    const auto path = Write("pass1.kss", TwoRecords());
    const std::string expected = Run("csv " + path).out;
    ASSERT_FALSE(expected.empty());
    const std::string tlm = VELTARA_TLM;
    for (const std::string& command : {
             "cat " + path + " | " + tlm + " csv /dev/stdin",
             "bash -c '" + tlm + " csv <(cat " + path + ")'",
         }) {
        const auto out = dir_ / "stdout";
        const int status = std::system(("(" + command + ") >" + out.string()).c_str());
        EXPECT_EQ(WEXITSTATUS(status), 0) << command;
        EXPECT_EQ(ReadText(out), expected) << command;
    }
}

// Each case names one capture as the -o target by another route: the same path, a symbolic link, a
// hard link, or a path through ".". The tool must know the file by its identity, not by its name:
// exit code 2, the capture unchanged, the link still a link, and no new file in the directory.
TEST_F(Tlm, CsvNeverReplacesOneOfItsCaptures) {
    const auto capture = Write("pass.csv", TwoRecords());
    fs::create_symlink(capture, dir_ / "link.csv");
    fs::create_hard_link(capture, dir_ / "hard.csv");
    const std::string before = ReadText(capture);
    for (const std::string& args : {
             "-o " + capture + " " + capture,
             "-o " + (dir_ / "link.csv").string() + " " + capture,
             "-o " + capture + " " + (dir_ / "hard.csv").string(),
             "-o " + (dir_ / "." / "pass.csv").string() + " " + capture,
         }) {
        const auto r = Run("csv " + args);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_NE(r.err.find("is also a capture file of this run: nothing written"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(ReadText(capture), before) << args;
        EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"hard.csv", "link.csv", "pass.csv"}));
}

// -o through a symbolic link replaces the file the link names. The link stays a link, the file
// keeps its owner-only permissions, and no temporary file is left behind.
TEST_F(Tlm, CsvReplacesTheFileALinkNamesAndKeepsItsPermissions) {
    const auto path = Write("pass1.kss", TwoRecords());
    const std::string expected = Run("csv " + path).out;
    { std::ofstream(dir_ / "private.csv") << "older"; }
    fs::permissions(dir_ / "private.csv", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("private.csv", dir_ / "link.csv");

    for (const char* name : {"private.csv", "link.csv"}) {
        const auto r = Run("csv -o " + (dir_ / name).string() + " " + path);
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
        EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv")) << name;
        EXPECT_EQ(ReadText(dir_ / "private.csv"), expected) << name;
        EXPECT_EQ(fs::status(dir_ / "private.csv").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write)
            << name;
        EXPECT_EQ(Entries(), (std::vector<std::string>{"link.csv", "pass1.kss", "private.csv"}));
    }
}

TEST_F(Tlm, CsvWritesStraightIntoWhatIsNotARegularFile) {
    const auto path = Write("pass1.kss", TwoRecords());
    const std::string expected = Run("csv " + path).out;
    const std::string tlm = VELTARA_TLM;
    const auto got = (dir_ / "got").string();
    // How /dev/stdout and /dev/fd/N reach the program's own descriptors.
    const bool haveProc = fs::exists("/proc/self/fd/1");
    if (haveProc) {
        fs::create_symlink("/proc/self/fd/1", dir_ / "stdout-link");
    }
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // A FIFO, whose reader is cat running in the background, and a link to the tool's stdout
    // cannot be replaced by a rename. The output must go straight into them, and both must still
    // be what they were afterwards.
    for (const std::string& command : {
             tlm + " csv -o " + (dir_ / "stdout-link").string() + " " + path + " >" + got,
             "cat " + (dir_ / "fifo").string() + " >" + got + " & " + tlm + " csv -o " +
                 (dir_ / "fifo").string() + " " + path + "; wait",
         }) {
        // Without /proc the link would point at nothing, so that case is skipped.
        if (!haveProc && command.find("stdout-link") != std::string::npos) {
            continue;
        }
        fs::remove(got);
        const int status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 0) << command;
        EXPECT_EQ(ReadText(got), expected) << command;
    }
    EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
    EXPECT_TRUE(!haveProc || fs::is_symlink(dir_ / "stdout-link"));
}

// Writing to /dev/full fails with "No space left on device". A named target is quoted by its path,
// and stdout is called "the output"; both give exit code 1.
TEST_F(Tlm, AFullDeviceIsReportedWithItsReason) {
    if (!fs::is_character_file("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const auto path = Write("pass1.kss", TwoRecords());
    const auto r = Run("csv -o /dev/full " + path);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "veltara-tlm: cannot write /dev/full: No space left on device\n");

    const auto err = dir_ / "stderr";
    const int status = std::system(
        (std::string(VELTARA_TLM) + " csv " + path + " >/dev/full 2>" + err.string()).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadText(err), "veltara-tlm: cannot write the output: No space left on device\n");
}

class TlmInterrupted : public Tlm, public ::testing::WithParamInterface<int> {};

// The tool opens its output before it reads the first capture, so once it has the FIFO open
// for reading, the output is open too: the signal comes in the middle of the run.
TEST_P(TlmInterrupted, LeavesTheTargetAsItWasAndNoTemporaryFile) {
    const int signal = GetParam();
    // Keeps this process alive if a write to the FIFO finds the reader already gone.
    std::signal(SIGPIPE, SIG_IGN);
    const auto fifo = dir_ / "capture.kss";
    const auto target = dir_ / "out.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    { std::ofstream(target) << "older"; }

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // In the child: stdout and stderr go to /dev/null, then the tool runs; 127 reports that the
    // exec failed.
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execl(VELTARA_TLM, VELTARA_TLM, "csv", "-o", target.c_str(), fifo.c_str(), nullptr);
        _exit(127);
    }
    // Blocks until the tool opens the FIFO for reading. By then, as the comment above says, its
    // output is open too.
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const Bytes some = TwoRecords();
    // The writer stays open, so after these records the tool waits for more data when the signal
    // arrives.
    EXPECT_EQ(write(writer, some.data(), some.size()), static_cast<ssize_t>(some.size()));
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(writer);

    // The tool must end by the signal itself, with the target's old text intact and no temporary
    // file beside it.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(ReadText(target), "older");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"capture.kss", "out.csv"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, TlmInterrupted, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// Where the system has no unnamed files, the temporary file has a name until the rename: the
// signal handlers must remove it.
class SignalEnding : public ::testing::TestWithParam<std::tuple<int, bool>> {};

// The child marks the file for removal, or marks it and then keeps it, and raises the signal.
// _exit(0) is reached only if the signal did not end the child. The file must exist afterwards
// exactly when it was kept.
TEST_P(SignalEnding, RemovesTheArmedFileAndEndsByTheSignal) {
    const auto [signal, kept] = GetParam();
    const auto path = fs::temp_directory_path() /
                      ("veltara-signal-" + std::to_string(getpid()) + "-" + std::to_string(signal));
    { std::ofstream(path) << "partial"; }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RemoveOnTermination(path.string());
        if (kept) {
            KeepOnTermination();
        }
        raise(signal);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(fs::exists(path), kept);
    fs::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEnding,
                         ::testing::Combine(::testing::Values(SIGINT, SIGTERM, SIGHUP),
                                            ::testing::Bool()));

// Once the stop signals are caught, SIGINT and SIGTERM only ask to stop and leave the armed
// file alone; SIGHUP still removes it and ends the program.
TEST(SignalEnding, StopSignalsAskToStopAndHangUpStillEnds) {
    const auto path = fs::temp_directory_path() / ("veltara-stop-" + std::to_string(getpid()));
    { std::ofstream(path) << "partial"; }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RemoveOnTermination(path.string());
        CatchStopSignals();
        raise(SIGINT);
        raise(SIGTERM);
        // Exit code 3 tells the parent that SIGINT or SIGTERM either did not set the stop request
        // or removed the file.
        if (!StopRequested() || !fs::exists(path)) {
            _exit(3);
        }
        raise(SIGHUP);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // SIGHUP still ends the program by the signal and removes the file.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
    EXPECT_FALSE(fs::exists(path));
    fs::remove(path);
}

// The command line, parsed in the process.
struct ParseCase {
    const char* name;
    std::vector<std::string_view> words;
    ParseResult::Action action;
    const char* error;  // part of the error text
};

class CommandLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLine, IsReadByTheTables) {
    const ParseCase& c = GetParam();
    Arguments args;
    // Parses with the same command and option tables that the program uses.
    const ParseResult r = ParseArguments(c.words, Commands(), Options(), args);
    EXPECT_EQ(r.action, c.action) << r.error;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
}

using Action = ParseResult::Action;
// Options may come before the command. "--" makes "--follow" a capture name. -h wins over an
// unknown command, and -V over a command. A value taken by --archive is never counted as a
// capture.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        ParseCase{
            "OptionsBeforeTheCommand", {"--limits", "l.ini", "summary", "a.kss"}, Action::Run, ""},
        ParseCase{"ValueAfterAnEqualsSign", {"csv", "--output=o.csv", "a.kss"}, Action::Run, ""},
        ParseCase{"DashesEndTheOptions", {"csv", "--", "--follow"}, Action::Run, ""},
        ParseCase{"HelpWhateverFollows", {"-h", "dance"}, Action::ShowHelp, ""},
        ParseCase{"VersionAfterACommand", {"csv", "-V"}, Action::ShowVersion, ""},
        ParseCase{"NoCommand", {}, Action::UsageError, ""},
        ParseCase{
            "UnknownCommand", {"dance", "a.kss"}, Action::UsageError, "unknown command dance"},
        ParseCase{"UnknownOption",
                  {"csv", "--fast", "a.kss"},
                  Action::UsageError,
                  "unknown option --fast"},
        ParseCase{"MissingValue", {"listen", "--port"}, Action::UsageError, "--port needs a value"},
        ParseCase{"ValueOfAFlag",
                  {"csv", "--follow=yes", "a.kss"},
                  Action::UsageError,
                  "--follow takes no value"},
        ParseCase{"BadValue",
                  {"listen", "--count", "0"},
                  Action::UsageError,
                  "--count needs a positive number"},
        ParseCase{"NoCapture", {"records"}, Action::UsageError, "no capture file"},
        ParseCase{
            "CaptureOfListen", {"listen", "a.kss"}, Action::UsageError, "listen takes no capture"},
        ParseCase{"OptionOfAnotherCommand",
                  {"summary", "-o", "x.csv", "a.kss"},
                  Action::UsageError,
                  "--output is an option of csv and layout, not of summary"},
        ParseCase{"RuleOfTheCommand",
                  {"csv", "--follow", "-o", "x.csv", "a.kss"},
                  Action::UsageError,
                  "-o cannot be used with it"},
        ParseCase{
            "ArchiveInPlaceOfCaptures", {"records", "--archive", "a.sqlite"}, Action::Run, ""},
        ParseCase{"EventsOfAnArchiveRange",
                  {"events", "--limits", "l.ini", "--archive", "a.sqlite", "--from", "2026-03-16"},
                  Action::Run,
                  ""},
        ParseCase{"ArchiveAndCaptures",
                  {"records", "--archive", "a.sqlite", "a.kss"},
                  Action::UsageError,
                  "--archive reads the archive: give no capture files with it"},
        ParseCase{"RangeWithoutArchive",
                  {"records", "--from", "2026-03-16", "a.kss"},
                  Action::UsageError,
                  "--station, --from and --to read an archive: give it with --archive"},
        ParseCase{"RangeTimeNotUnderstood",
                  {"csv", "--archive", "a.sqlite", "--from", "16.03.2026"},
                  Action::UsageError,
                  "--from needs a time YYYY-MM-DD[Thh:mm[:ss[.mmm]]][Z] (UTC), not 16.03.2026"},
        ParseCase{"RangeBackwards",
                  {"summary", "--archive", "a.sqlite", "--from=2026-03-16T09:00", "--to",
                   "2026-03-16T08:00"},
                  Action::UsageError,
                  "--to must come after --from"},
        ParseCase{"FollowOfAnArchive",
                  {"csv", "--follow", "--archive", "a.sqlite"},
                  Action::UsageError,
                  "--follow reads a growing file; it cannot be used with --archive"},
        // Every option that takes a value takes it beside an archive as well: the value is no
        // capture file.
        ParseCase{"ValueOptionOfAnotherCommandBesideAnArchive",
                  {"records", "--archive", "a.sqlite", "--url", "http://x"},
                  Action::UsageError,
                  "--url is an option of share and listen, not of records"},
        ParseCase{"ImportWithoutCaptures",
                  {"import", "--archive", "a.sqlite"},
                  Action::UsageError,
                  "import: no capture file given (see import --help)"}),
    [](const auto& param) { return std::string(param.param.name); });

// COMMAND --help and --help COMMAND show the command's own usage where it has one, the whole
// help otherwise.
TEST(CommandLine, HelpNamesTheCommandItIsFor) {
    // Each case lists the command whose own help must be shown, or an empty name when the whole
    // help is expected. In the third case "import" is taken as --archive's value, so the help is
    // for summary. An unknown command leaves no command set.
    const std::vector<std::pair<std::vector<std::string_view>, std::string_view>> cases = {
        {{"import", "--help"}, "import"},
        {{"--help", "import"}, "import"},
        {{"-h", "--archive", "import", "summary"}, "summary"},  // import is --archive's value
        {{"records", "-h"}, "records"},
        {{"-h", "dance"}, ""},
        {{"--help"}, ""},
    };
    for (const auto& [words, named] : cases) {
        Arguments args;
        const ParseResult r = ParseArguments(words, Commands(), Options(), args);
        EXPECT_EQ(r.action, Action::ShowHelp) << words.size();
        // A null command means the whole help.
        EXPECT_EQ(r.command == nullptr ? std::string_view() : r.command->name, named)
            << words.front();
    }
}

TEST_F(Tlm, ImportHelpIsItsOwnUsage) {
    for (const char* args : {"import --help", "--help import"}) {
        const auto r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << args;
        // rfind(..., 0) == 0 checks that the output starts with this usage line.
        EXPECT_EQ(r.out.rfind("Usage: veltara-tlm import [--archive URL] [--station NAME] "
                              "CAPTURE...\n",
                              0),
                  0u)
            << args << ": " << r.out;
    }
    EXPECT_EQ(
        Run("records --help").out.rfind("Usage: veltara-tlm COMMAND [OPTIONS] CAPTURE...\n", 0),
        0u);
}

// An option beside --archive is read by the one table: its value is not taken for a capture
// file, and it is refused by its own name before the archive is opened.
TEST_F(Tlm, OptionsBesideAnArchiveAreReadByTheTable) {
    const std::string archive = (dir_ / "none.sqlite").string();
    auto r = Run("records --archive " + archive + " --url http://x");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "veltara-tlm: --url is an option of share and listen, not of records\n");
    r = Run("csv --archive " + archive + " --time -o " + (dir_ / "out.csv").string() +
            " --limits " + (dir_ / "l.ini").string());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
              "veltara-tlm: --limits is an option of summary, records, events, listen and "
              "serve, not of csv\n");
    EXPECT_FALSE(fs::exists(archive));
}

// What a new row of the tables gets without further code: its place in --help, and the refusal
// when it is given to a command it does not belong to.
TEST(CommandLine, EveryOptionIsInTheHelpAndRefusedByTheOtherCommands) {
    // Every command must show up in the help as a line starting with two spaces and its name.
    const std::string help = HelpText(Commands(), Options(), "", "");
    for (const CommandInfo& command : Commands()) {
        EXPECT_NE(help.find("\n  " + std::string(command.name) + " "), std::string::npos)
            << command.name;
    }
    for (const OptionInfo& option : Options()) {
        EXPECT_NE(help.find(std::string(option.name)), std::string::npos) << option.name;
        // A loop over a single-element list. The commands an option belongs to are a list of names
        // separated by spaces, and each name must be a real command.
        for (const std::string_view listed : {option.commands}) {
            for (std::size_t at = 0; at < listed.size();) {
                // min turns npos for the last name into the end of the list. at = end + 1 then
                // moves past the space, or past the end, which ends the loop.
                const std::size_t end = std::min(listed.find(' ', at), listed.size());
                const std::string_view name = listed.substr(at, end - at);
                EXPECT_TRUE(std::any_of(Commands().begin(), Commands().end(),
                                        [&](const auto& c) { return c.name == name; }))
                    << option.name << " names a command that does not exist: " << name;
                at = end + 1;
            }
        }
        // An option that lists no commands is not tested for placement.
        if (option.commands.empty()) {
            continue;
        }
        for (const CommandInfo& command : Commands()) {
            std::vector<std::string_view> words{command.name, option.name};
            // Numbers for the numeric options and "records" for --format, so that the value itself
            // is never what gets refused.
            if (!option.value.empty()) {
                // A value the option takes, so that only its place can be wrong.
                words.push_back(option.name == "--port" || option.name == "--count" ||
                                        option.name == "--idle-limit"
                                    ? "7"
                                : option.name == "--format" ? "records"
                                                            : "v");
            }
            // Commands that read captures get one, so that a missing capture cannot be the reason
            // for a refusal.
            if (command.readsCaptures) {
                words.push_back("a.kss");
            }
            Arguments args;
            const ParseResult r = ParseArguments(words, Commands(), Options(), args);
            const bool belongs = ListHas(option.commands, command.name);
            const bool refusedAsMisplaced =
                r.error.find(std::string(option.name) + " is an option of ") == 0;
            // The "is an option of" refusal must appear for exactly the commands the option does
            // not belong to.
            EXPECT_EQ(refusedAsMisplaced, !belongs)
                << option.name << " with " << command.name << ": " << r.error;
            if (!belongs) {
                EXPECT_EQ(r.action, Action::UsageError);
            }
        }
    }
}

// A file decoded in pieces on several threads gives what decoding it whole gives, wherever the
// pieces are cut: the counters, the time stamps, the limit counts and the CSV lines in order.
// The smallest pieces also take the road of a frame longer than several pieces.
class FileInPieces : public Tlm, public ::testing::WithParamInterface<const char*> {};

// The file combines the every-reason fixture, TwoRecords, a binary stamp, a record with Solar V1
// 12000 (yellow-high under these limits), a 600-byte frame, a FESC just before a FEND, and a frame
// cut off at the end. render(0) decodes the file whole. Any other size decodes it in pieces of
// that many bytes, and the output must be identical byte for byte.
TEST_P(FileInPieces, GivesWhatTheWholeFileGives) {
    const std::string format = GetParam();
    const std::string reasonsText = ReadText(fs::path(VELTARA_TEST_DATA) / "every-reason.kss");
    const Bytes reasons(reasonsText.begin(), reasonsText.end());
    ASSERT_FALSE(reasons.empty());
    const Bytes longFrame = TelemetryFrame(600).Kissed();  // longer than the kept positions
    const std::string path = Write(
        "pieces.kss",
        Concat({reasons, TwoRecords(), Kiss(BinaryTimeStampFrame(1600000000123)),
                TelemetryFrame().Put16(24, 12000).Kissed(), longFrame,
                Bytes{0xC0, 0x01, 0xDB, 0xC0},  // FESC right before a FEND
                TelemetryFrame().Kissed(), Bytes{0xC0, 0x00, 0x82, 0xA0}}));  // cut off at the end
    const decoding::LimitTable limits =
        decoding::ParseLimits("Solar V1 = ,,9999\nTemp BC1 = -10, -5, , 0\n");
    decoding::Worker worker(2, 6);
    const auto render = [&](std::size_t pieceSize) {
        const std::string outPath = (dir_ / "out").string();
        OutputFile output;
        std::string error;
        EXPECT_TRUE(output.Open(outPath, error)) << error;
        // The same writer kind, output and limits serve both paths, so any difference can only
        // come from the cutting.
        const auto writer = MakeWriter(format, {&output, &limits, 0, ','});
        writer->BeginFile(path);
        decoding::FileResult result;
        if (pieceSize == 0) {
            decoding::CaptureDecoder decoder(*writer, writer->Hooks());
            result = decoder.DecodeCaptureFile(path);
        } else {
            result = DecodeInPieces(path, *writer, worker, pieceSize);
        }
        writer->EndFile(result);
        writer->Finish(result.counters);
        EXPECT_TRUE(output.Commit(error)) << error;
        return ReadText(outPath);
    };
    const std::string whole = render(0);
    // Checks that the whole file really produces these outcomes, so that equality below is not
    // just a match between two near-empty outputs.
    if (format == "summary") {
        for (const char* seen :
             {"invalid escape:  1", "escape at the end: 2", "cut off at end:", "red-low 4",
              "yellow-high 5", "last time stamp:  2020-09-13 12:26:40.123"}) {
            EXPECT_NE(whole.find(seen), std::string::npos) << seen << " in\n" << whole;
        }
    }
    const std::size_t size = fs::file_size(path);
    // Every size up to the longest frames cuts before every FEND somewhere; larger ones in steps.
    for (std::size_t pieceSize = 1; pieceSize <= size + 1; pieceSize += pieceSize < 160 ? 1 : 37) {
        const std::string pieces = render(pieceSize);
        if (pieces != whole) {
            ADD_FAILURE() << "pieces of " << pieceSize << " bytes give\n"
                          << pieces << "\nthe whole file\n"
                          << whole;
            // Stops at the first difference, so only one pair of outputs is printed.
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FileInPieces, ::testing::Values("summary", "csv"),
                         [](const auto& param) { return std::string(param.param); });

// conf.ini's KEY = value lines, as the window's start-up settings and veltara-tlm read them.
TEST(SettingLines, AreKeyAndValueTrimmedOfSpaces) {
    // Lines end at CRLF, at CR alone or at LF. The byte order mark is dropped, and so is a line
    // whose first character is '#'. Lines without '=' are skipped. Only spaces are trimmed, so " #
    // not a comment" becomes a key and a tab stays in a key. The value starts after the first '=',
    // so "a=b" stays whole, and an empty value is kept. Numbers count from 1 and include skipped
    // lines.
    const std::string text =
        "\xEF\xBB\xBF# ARCHIVE = commented.sqlite\r\n"
        "  archive =  a b.sqlite  \r"
        "no equals sign\n"
        "\n"
        " # not a comment = x\n"
        "STATION\t= tab kept\n"
        "URL = http://h/?a=b\n"
        "EMPTY =";
    std::vector<std::string> seen;
    decoding::ForEachSetting(text,
                             [&](std::string_view key, std::string_view value, std::size_t number) {
                                 seen.push_back(std::to_string(number) + "[" + std::string(key) +
                                                "][" + std::string(value) + "]");
                             });
    EXPECT_EQ(seen, (std::vector<std::string>{"2[archive][a b.sqlite]", "5[# not a comment][x]",
                                              "6[STATION\t][tab kept]", "7[URL][http://h/?a=b]",
                                              "8[EMPTY][]"}));
    // Keys match regardless of case, but only at the same length and with the same characters, so
    // a kept tab makes a different key.
    EXPECT_TRUE(decoding::SameSettingKey("archive", "ARCHIVE"));
    EXPECT_FALSE(decoding::SameSettingKey("ARCHIVE", "ARCHIVES"));
    EXPECT_FALSE(decoding::SameSettingKey("STATION\t", "STATION"));
}

// Bytes below 0x20, DEL and C1 controls (0x80–0x9F, as a single byte or as UTF-8) are shown as
// lowercase \xNN. Everything else stays as it is, other encodings included. In the cut-off case,
// E2 stays and the lone 82, a byte in the C1 range, is escaped.
TEST(TerminalText, ShowsControlCharactersAndKeepsTheRest) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"2026-03-14 08:15:02.250 UTC", "2026-03-14 08:15:02.250 UTC"},
        {"a\x1b[31mb", "a\\x1b[31mb"},
        {"line\r\nforged", "line\\x0d\\x0aforged"},
        {std::string("nul\0tab\t", 8), "nul\\x00tab\\x09"},
        {"del\x7F", "del\\x7f"},
        {"\xC2\xB0"
         "C \xE2\x82\xAC \xF0\x9F\x9B\xB0",
         "\xC2\xB0"
         "C \xE2\x82\xAC \xF0\x9F\x9B\xB0"},  // UTF-8 passes
        {"csi\xC2\x9B"
         "2J",
         "csi\\xc2\\x9b"
         "2J"},  // C1 control, UTF-8 encoded
        {"csi\x9B"
         "2J",
         "csi\\x9b"
         "2J"},                                // C1 control, one byte
        {"latin \xFF\xE9", "latin \xFF\xE9"},  // another encoding, as given
        {"cut \xE2\x82", "cut \xE2\\x82"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminalText(c.text), c.shown) << c.shown;
    }
}

// Each byte of an invalid sequence becomes its own U+FFFD: one for the cut-off C3, two for the
// overlong form, three for the surrogate, and four for the sequence above the highest code point.
TEST(JsonString, ReplacesBytesThatAreNotUtf8) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"/d/pass\xC3\xA9.kss", "\"/d/pass\xC3\xA9.kss\""},
        {"\xF0\x9F\x9B\xB0", "\"\xF0\x9F\x9B\xB0\""},
        {"a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},                                  // cut off
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong "/"
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonString(c.text), c.json) << c.json;
    }
}

TEST(JsonString, EscapesWhatJsonMust) {
    EXPECT_EQ(JsonString("a\"b\\c\x01"), "\"a\\\"b\\\\c\\u0001\"");
    EXPECT_EQ(JsonString("\xB0"
                         "C",
                         true),
              "\"\xC2\xB0"
              "C\"");
}

TEST_F(Tlm, LayoutExportWritesTheBuiltInLayoutWhichLoadsBackAndDecodesTheSame) {
    const auto path = (dir_ / "mine.yaml").string();
    const Result exported = Run("layout export -o " + path);
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // Both ways of exporting, to a file and to stdout, must give the built-in layout's text
    // exactly.
    EXPECT_EQ(ReadText(path), decoding::layout::BuiltInLayoutText());
    EXPECT_EQ(Run("layout export").out, decoding::layout::BuiltInLayoutText());

    const Result checked = Run("layout check " + path);
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(checked.out, path + ": VeltaraSat-1, 1 frame type, 34 quantities, no errors\n");

    const auto loaded = decoding::layout::LoadLayoutFile(path);
    ASSERT_TRUE(loaded.layout) << decoding::layout::ErrorsText(loaded.errors);
    const decoding::layout::FrameDecoder mine(loaded.layout->frameTypes.at(0));
    const decoding::layout::FrameDecoder builtIn(
        decoding::layout::BuiltInLayout().frameTypes.at(0));
    // A frame with values set and an 82-byte frame: the exported layout must match both frames to
    // a frame type, and must decode each one as the built-in layout and the fixed field table do.
    for (const Bytes& frame :
         {TelemetryFrame().Put32(19, 12550).Put8(23, 0xA5).Put16(36, 0xFFF4).Raw(),
          TelemetryFrame(82, "NOCALL", 0, 0xFF).Raw()}) {
        EXPECT_TRUE(decoding::layout::Match(*loaded.layout, frame).frameType);
        const auto values = mine.Decode(frame);
        EXPECT_EQ(values, builtIn.Decode(frame));
        const auto table = decoding::DecodeValues(frame);
        EXPECT_TRUE(std::equal(values.begin(), values.end(), table.begin(), table.end()));
    }
}

TEST_F(Tlm, LayoutCheckSaysEveryErrorWithItsLineAndFails) {
    const auto path = (dir_ / "bad.yaml").string();
    {
        std::ofstream out(path);
        // Three errors: B's type "u8" is unknown; B's offset 21 falls inside A, 16 bits from
        // position 20; and C's expression names Z. Every error is reported with its line, in
        // order, with exit code 1 and nothing on stdout.
        out << "satellite: X\nframe_types:\n  - name: t\n    quantities:\n"
               "      - {caption: A, offset: 20, bits: 16}\n"
               "      - {caption: B, offset: 21, type: u8}\n"
               "      - {caption: C, expression: \"A + Z\"}\n";
    }
    const Result r = Run("layout check " + path);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "veltara-tlm: " + path +
                         ": line 6: unknown type \"u8\" (unsigned, signed or "
                         "float)\nveltara-tlm: " +
                         path +
                         ": line 6: quantity B overlaps A (line 5) at position 21, bit 0\n"
                         "veltara-tlm: " +
                         path +
                         ": line 7: expression of C names \"Z\", which is "
                         "no quantity of frame type t\n");
    const Result missing = Run("layout check " + (dir_ / "none.yaml").string());
    EXPECT_EQ(missing.exitCode, 1);
    // A layout file that is missing is reported with exit code 1.
    EXPECT_NE(missing.err.find("none.yaml: cannot be read"), std::string::npos) << missing.err;
}

TEST_F(Tlm, LayoutShowPrintsTheTableOfTheBuiltInLayoutOrOfAFile) {
    const Result r = Run("layout show");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    // Four header lines, then one line for each of the 34 quantities.
    ASSERT_EQ(lines.size(), 4u + 34u);
    EXPECT_EQ(lines[0], "VeltaraSat-1: source NOCALL");
    EXPECT_EQ(lines[2], "frame type telemetry: position 18 = 0xE4, length 82 positions or more");
    EXPECT_NE(lines[4].find("Time"), std::string::npos);
    EXPECT_NE(lines[4].find("divided by 100"), std::string::npos);
    EXPECT_NE(lines.back().find("unsigned 32-bit little-endian, positions 79-82"),
              std::string::npos);
    const auto path = (dir_ / "mine.yaml").string();
    ASSERT_EQ(Run("layout export -o " + path).exitCode, 0);
    // Showing an exported file must print the same table as the built-in layout.
    EXPECT_EQ(Run("layout show " + path).out, r.out);
    // An unknown layout subcommand and an extra argument to export are both usage errors.
    EXPECT_EQ(Run("layout frob").exitCode, 2);
    EXPECT_EQ(Run("layout export extra").exitCode, 2);
}

}  // namespace
}  // namespace veltara::cli

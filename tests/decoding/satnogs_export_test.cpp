/*
 * Tests that SatNOGS export text (a "YYYY-MM-DD HH:MM:SS|hex" line per frame) goes through the
 * same CaptureDecoder path as a KISS capture. EventLog feeds a file in one chunk or in two, and
 * flattens the frame events, the stored records and the counters into one text, so every case is a
 * single string compare. Each parameterised case is also replayed at many split points to show the
 * push parser does not depend on chunk boundaries. Further tests cover format recognition, a file
 * that may still grow, single-line parsing, the reader for other tools, and a committed sample
 * export that must match the sample capture record for record.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decoding/capture_decoder.h"
#include "decoding/conversions.h"
#include "decoding/satnogs_export.h"
#include "tests/support/frame_builder.h"

namespace veltara::decoding {
namespace {

using testing::Bytes;
using testing::TelemetryFrame;

Bytes AsBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Callers pass lower = true to write lower-case hex, so the cases also check that hex of either
// case is accepted. The cast to unsigned char before std::tolower keeps bytes above 0x7F from
// becoming negative arguments.
std::string Hex(std::span<const std::uint8_t> bytes, bool lower = false) {
    std::string out;
    AppendHex(out, bytes, false);
    if (lower) {
        for (char& c : out) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

// An AX.25 telemetry frame (no KISS command byte) whose Time field says `time`.
Bytes Ax25Telemetry(std::uint32_t time) {
    TelemetryFrame frame;
    // Only the Time field is set: the bytes at offset 19 of the frame. The rest stays as the
    // builder fills it.
    frame.Put32(19, time);
    return Bytes(frame.Raw().begin() + 1, frame.Raw().end());
}

Bytes Ax25FromOtherStation() {
    // The cases show the decoder drops this frame with the "source" reason rather than storing it.
    const TelemetryFrame frame(40, "DL0ABC");
    return Bytes(frame.Raw().begin() + 1, frame.Raw().end());
}

// What the decoder made of a file, as one text: a line per frame event ("line 3: accepted",
// "line 4: bad line"), then the stored records ("record 2026-... time=1.23").
std::string EventLog(const Bytes& file, std::size_t splitAt = 0) {
    RecordStore store;
    std::ostringstream log;
    // Only OnFrame is set. Each event appends its line number and either "accepted" or the
    // ReasonText of its outcome, so both the order and the reasons of all frames end up in the
    // log.
    CaptureDecoder::Hooks hooks;
    hooks.OnFrame = [&log](const FrameEvent& e) {
        log << "line " << e.line << ": "
            << (e.outcome == FrameOutcome::Accepted ? "accepted" : ReasonText(e.outcome)) << "\n";
    };
    CaptureDecoder decoder(store, hooks);
    decoder.BeginFile();
    const std::span<const std::uint8_t> all(file);
    // A split of 0, or one at or past the end, feeds the whole file at once. Any other split feeds
    // two chunks, so a line or a hex pair can be cut between Feed calls.
    if (splitAt > 0 && splitAt < file.size()) {
        decoder.Feed(all.first(splitAt));
        decoder.Feed(all.subspan(splitAt));
    } else {
        decoder.Feed(all);
    }
    const DecodeCounters counters = decoder.EndFile();
    // Record indices in the store start at 1. Only the first value of each record is printed.
    for (std::size_t i = 1; i <= store.RecordCount(); ++i) {
        log << "record " << store.TimeStamp(i) << " time=" << FormatReal(store.Values(i)[0])
            << "\n";
    }
    // Bytes counts every byte fed, including ones that gave no frame, so the expected logs compare
    // it with the whole file size.
    log << "frames " << counters.Frames() << ", bad lines " << counters.Count(FrameOutcome::BadLine)
        << ", bytes " << counters.bytes << "\n";
    return log.str();
}

struct ExportCase {
    const char* name;
    std::string file;
    std::string expected;  // the full event log
};

std::string GoodLine(const char* time, std::uint32_t value, bool lower = false,
                     const char* end = "\n") {
    return std::string(time) + "|" + Hex(Ax25Telemetry(value), lower) + end;
}

class ExportReading : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportReading, GivesEveryLineItsFrameOrItsReason) {
    const ExportCase& c = GetParam();
    const Bytes file = AsBytes(c.file);
    EXPECT_EQ(EventLog(file), c.expected);
    // A push parser: where the chunks split never changes what comes out.
    for (std::size_t at = 1; at < file.size(); at += 7) {
        ASSERT_EQ(EventLog(file, at), c.expected) << "split at " << at;
    }
}

std::string Counts(std::size_t frames, std::size_t bad, std::size_t bytes) {
    return "frames " + std::to_string(frames) + ", bad lines " + std::to_string(bad) + ", bytes " +
           std::to_string(bytes) + "\n";
}

const std::string kLf = GoodLine("2026-03-16 08:09:30", 100) + GoodLine("2026-03-16 08:09:41", 200);
const std::string kCrLf = GoodLine("2026-03-16 08:09:30", 100, false, "\r\n") +
                          GoodLine("2026-03-16 08:09:41", 200, true, "\r\n");
const std::string kTwoRecords =
    "record 2026-03-16 08:09:30.000 UTC time=1\nrecord 2026-03-16 08:09:41.000 UTC time=2\n";

// A good line, then the bad one, then another good line: the rest of the file still loads.
ExportCase BadLineCase(const char* name, const std::string& bad) {
    const std::string file =
        GoodLine("2026-03-16 08:09:30", 100) + bad + "\n" + GoodLine("2026-03-16 08:09:41", 200);
    // Frames is 3 because a bad line is counted among the frames, and one of the three is reported
    // as a bad line.
    return {name, file,
            "line 1: accepted\nline 2: bad line\nline 3: accepted\n" + kTwoRecords +
                Counts(3, 1, file.size())};
}

// A case whose log ends in the counters of the whole file.
ExportCase WholeCase(const char* name, const std::string& file, const std::string& events,
                     std::size_t frames, std::size_t bad) {
    return {name, file, events + Counts(frames, bad, file.size())};
}

// The line end is left off here, so the case that uses this line adds its own "\n".
const std::string kOtherStation = "2026-03-16 08:09:35|" + Hex(Ax25FromOtherStation());

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportReading,
    ::testing::Values(
        ExportCase{"LfLineEnds", kLf,
                   "line 1: accepted\nline 2: accepted\n" + kTwoRecords + Counts(2, 0, kLf.size())},
        ExportCase{
            "CrLfLineEndsAndLowerCaseHex", kCrLf,
            "line 1: accepted\nline 2: accepted\n" + kTwoRecords + Counts(2, 0, kCrLf.size())},
        WholeCase("ByteOrderMarkEmptyLinesAndNoLastLineEnd",
                  "\xEF\xBB\xBF" + GoodLine("2026-03-16 08:09:30", 100) + "\n\r\n" +
                      GoodLine("2026-03-16 08:09:41", 200, true, ""),
                  "line 1: accepted\nline 4: accepted\n" + kTwoRecords, 2, 0),
        WholeCase("AFrameOfAnotherStationIsDecodedAsInACapture",
                  GoodLine("2026-03-16 08:09:30", 100) + kOtherStation + "\n",
                  "line 1: accepted\nline 2: source\n"
                  "record 2026-03-16 08:09:30.000 UTC time=1\n",
                  2, 0),
        BadLineCase("NoSeparator", "2026-03-16 08:09:35 " + Hex(Ax25Telemetry(150))),
        BadLineCase("OddHexLength", "2026-03-16 08:09:35|" + Hex(Ax25Telemetry(150)) + "A"),
        BadLineCase("NotHex", "2026-03-16 08:09:35|86A2 40"),
        BadLineCase("NoSuchDay", "2026-02-29 08:09:35|" + Hex(Ax25Telemetry(150))),
        BadLineCase("NoSuchHour", "2026-03-16 24:09:35|" + Hex(Ax25Telemetry(150))),
        BadLineCase("DateWithMilliseconds", "2026-03-16 08:09:35.250|" + Hex(Ax25Telemetry(150))),
        BadLineCase("EmptyFrame", "2026-03-16 08:09:35|"),
        // What comes before the lines that parse is a bad line of the export, not a capture.
        WholeCase("AHeaderLine", "timestamp|frame\r\n" + kLf,
                  "line 1: bad line\nline 2: accepted\nline 3: accepted\n" + kTwoRecords, 3, 1),
        WholeCase("SpacesAndTabsAroundTheLines",
                  " " + GoodLine("2026-03-16 08:09:30", 100) + "\t " +
                      GoodLine("2026-03-16 08:09:41", 200, true, " \r\n"),
                  "line 1: accepted\nline 2: accepted\n" + kTwoRecords, 2, 0),
        // Mostly not export lines: read as KISS, which finds no frame in text.
        WholeCase("OnlyBadLines", "2026-03-16 08:09:35|\n2026-13-01 00:00:00|86A2\n1|2\n", "", 0,
                  0),
        WholeCase("ACsvThatIsNoExport", "time;value\n2026-03-16 08:09:35;1.5\n", "", 0, 0),
        WholeCase("ACsvThatStartsWithDates",
                  "2026-03-16 08:09:35;86A2\n2026-03-16 08:09:36;86A2\n"
                  "2026-03-16 08:09:37|86A2\n",
                  "", 0, 0)),
    [](const auto& param) { return std::string(param.param.name); });

// The cases show how the share of good lines decides the format. One good line out of two is
// enough for an export. One out of three makes it KISS. A file that is not yet complete (whole =
// false) stays Undecided until it has seen enough lines.
TEST(ExportRecognition, NeedsAtLeastHalfOfTheFirstLinesGood) {
    const std::string good = GoodLine("2026-03-16 08:09:30", 1);
    const std::string bad = "2026-03-16 08:09:30|XYZ\n";
    // The second argument says whether the bytes are the whole file. When it is false, more input
    // may still change the decision.
    const auto format = [](const std::string& text, bool whole) {
        return RecogniseInputFormat(AsBytes(text), whole);
    };
    EXPECT_EQ(format(good + bad, true), InputFormat::SatnogsExport);
    EXPECT_EQ(format(good + bad + bad, true), InputFormat::Kiss);
    EXPECT_EQ(format(good + bad, false), InputFormat::Undecided);
    // Half of the probe good decides at once, whatever follows.
    std::string eight;
    for (int k = 0; k < 8; ++k) {
        eight += good;
    }
    EXPECT_EQ(format(eight, false), InputFormat::SatnogsExport);
    // A capture starts with FEND: decided at its first byte, so a live stream is never held.
    EXPECT_EQ(RecogniseInputFormat(Bytes{0xC0}, false), InputFormat::Kiss);
    // Empty input that is complete is taken as KISS, not as an export.
    EXPECT_EQ(format("", true), InputFormat::Kiss);
}

TEST(ExportRecognition, LooksPastAFirstLineOfAnyLengthUpToTheProbe) {
    const std::string lines = GoodLine("2026-03-16 08:09:30", 100) +
                              GoodLine("2026-03-16 08:09:41", 200) +
                              GoodLine("2026-03-16 08:09:52", 300);
    const Bytes file = AsBytes(std::string(kMaxExportLineBytes + 10, 'x') + "\n" + lines);
    EXPECT_EQ(RecogniseInputFormat(file, true), InputFormat::SatnogsExport);
    const std::string expected =
        "line 1: bad line\nline 2: accepted\nline 3: accepted\nline 4: accepted\n" + kTwoRecords +
        "record 2026-03-16 08:09:52.000 UTC time=3\n" + Counts(4, 1, file.size());
    EXPECT_EQ(EventLog(file), expected);
    // The split at 40000 falls inside the long line. The split at kMaxExportLineBytes + 11 falls
    // on the first byte after its line end, because the x's take indices 0 through
    // kMaxExportLineBytes + 9 and the "\n" is at kMaxExportLineBytes + 10.
    for (const std::size_t at :
         {std::size_t{1}, std::size_t{40000}, kMaxExportLineBytes + 11, file.size() - 5}) {
        EXPECT_EQ(EventLog(file, at), expected) << "split at " << at;
    }
    // Text that is neither: taken for KISS, which finds no FEND in it, and said to be neither.
    RecordStore store;
    CaptureDecoder decoder(store);
    decoder.BeginFile();
    decoder.Feed(AsBytes("notes\n2026-03-16 08:09:30|zz\n"));
    // The text matches no export line and contains no FEND, so the file counts as unrecognised.
    // Four bytes bounded by FEND count as recognised, even though they give no record.
    EXPECT_EQ(decoder.EndFile().unrecognisedFiles, 1u);
    decoder.BeginFile();
    decoder.Feed(Bytes{0xC0, 0x00, 0x01, 0xC0});
    EXPECT_EQ(decoder.EndFile().unrecognisedFiles, 0u);
}

// The end of a file that may still grow: its last line without a line end is cut off, as a
// capture's last frame without its FEND is, and where it starts is where to read on.
TEST(ExportEnd, OfAFileThatMayGrowLeavesAnUnfinishedLastLine) {
    const std::string done = GoodLine("2026-03-16 08:09:30", 100);
    const std::string next = GoodLine("2026-03-16 08:09:41", 200);
    // Each part of "next" is a separate cut point: 4 bytes end inside the year, 20 end just after
    // the "|" (the date and time take 19 characters), and 40 end inside the hex.
    for (const std::size_t part : {std::size_t{4}, std::size_t{20}, std::size_t{40}}) {
        RecordStore store;
        CaptureDecoder decoder(store);
        decoder.BeginFile();
        decoder.Feed(AsBytes(done + next.substr(0, part)));
        // With MayGrow, the last line without a line end is counted as cut off, not as a bad line.
        // Its start is kept as the offset to resume from.
        const DecodeCounters counters = decoder.EndFile(CaptureDecoder::FileEnd::MayGrow);
        EXPECT_EQ(decoder.Format(), InputFormat::SatnogsExport);
        EXPECT_EQ(counters.Frames(), 1u) << part;
        EXPECT_EQ(counters.Count(FrameOutcome::BadLine), 0u) << part;
        EXPECT_EQ(counters.cutOffFrames, 1u) << part;
        EXPECT_EQ(decoder.UnfinishedLineStart(), done.size());
        // Read on from there, the format known: the whole line and nothing else.
        decoder.BeginFile(InputFormat::SatnogsExport);
        decoder.Feed(AsBytes(next));
        const DecodeCounters rest = decoder.EndFile(CaptureDecoder::FileEnd::MayGrow);
        EXPECT_EQ(rest.Records(), 1u);
        EXPECT_EQ(rest.cutOffFrames, 0u);
        // The resumed text ends with "\n". So the unfinished-line start is its full length, and
        // nothing is left to read again.
        EXPECT_EQ(decoder.UnfinishedLineStart(), next.size());
        ASSERT_EQ(store.RecordCount(), 2u);
        // The second record comes from the resumed line, whose Time field of 200 reads back as 2.
        EXPECT_EQ(store.Values(2)[0], 2.0);
    }
}

TEST(ExportLineParsing, ReadsTheTimeAndTheFrame) {
    std::int64_t ms = 0;
    std::vector<std::uint8_t> frame;
    // A trailing "\r" is allowed, and the hex may mix cases.
    ASSERT_EQ(ParseExportLine("2024-02-29 23:59:59|0aFF\r", ms, frame), ExportLineError::None);
    EXPECT_EQ(FormatUtcMilliseconds(static_cast<std::uint64_t>(ms)), "2024-02-29 23:59:59.000 UTC");
    EXPECT_EQ(frame, (Bytes{0x0A, 0xFF}));
    // This parser refuses a date before the epoch, giving BadDate.
    EXPECT_EQ(ParseExportLine("1969-12-31 23:59:59|00", ms, frame), ExportLineError::BadDate);
    EXPECT_EQ(ParseExportLine("2026-03-16 08:09:35|0G", ms, frame), ExportLineError::NotHex);
}

TEST(ExportFile, ReadsFramesWithTheirTimesForOtherReaders) {
    // The file is removed before the expectations run, so a failing check does not leave it behind
    // in the temp directory.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "veltara_export_reader_test.csv";
    testing::WriteFile(path.string(), AsBytes(GoodLine("2026-03-16 08:09:30", 1) + "junk\n" +
                                              GoodLine("2026-03-16 08:09:31", 2, true, "\r\n")));
    std::vector<std::string> seen;
    const ExportFileResult result =
        ReadSatnogsExportFile(path.string(), [&seen](const ExportLine& line) {
            seen.push_back(
                std::to_string(line.number) + " " + std::to_string(line.millisecondsUtc) + " " +
                std::string(ExportLineErrorText(line.error)) + " " + Hex(line.frame).substr(0, 4));
        });
    std::filesystem::remove(path);
    EXPECT_TRUE(result.opened);
    EXPECT_TRUE(result.isExport);
    EXPECT_EQ(result.frames, 2u);
    EXPECT_EQ(result.badLines, 1u);
    EXPECT_EQ(seen, (std::vector<std::string>{"1 1773648570000  86A2", "2 0 no \"|\" ",
                                              "3 1773648571000  86A2"}));
}

// The sample pass as an export: every frame of the capture that is not a time stamp, with its
// stamp cut to whole seconds, as SatNOGS DB would hand it out.
std::string ExportOfCapture(const std::string& capturePath) {
    RecordStore store;
    std::string out;
    // The hooks have to be set up before the decoder exists. So the lambda captures this pointer
    // by reference, and the pointer is set to the decoder right after it is built.
    CaptureDecoder* self = nullptr;
    CaptureDecoder::Hooks hooks;
    hooks.OnFrame = [&out, &self](const FrameEvent& e) {
        if (e.kind == FrameKind::TimeStamp) {
            return;
        }
        // The first 19 characters of the current stamp are "YYYY-MM-DD HH:MM:SS", the form an
        // export line carries.
        out.append(self->CurrentTimeStamp().substr(0, 19)).push_back('|');
        // subspan(1) drops the KISS command byte, so only the AX.25 bytes are written as hex.
        AppendHex(out, e.frame.bytes.subspan(1), false);
        out.append("\r\n");
    };
    CaptureDecoder decoder(store, hooks);
    self = &decoder;
    decoder.DecodeCaptureFile(capturePath);
    return out;
}

TEST(ExportSample, IsTheSamplePassAndGivesItsRecordsValueForValue) {
    // VELTARA_SAMPLES_DIR is a string literal joined to the file name at compile time.
    const std::string capture = VELTARA_SAMPLES_DIR "/pass-sample.kss";
    const std::string exportPath = VELTARA_SAMPLES_DIR "/pass-sample-export.csv";
    std::ostringstream read;
    read << std::ifstream(exportPath, std::ios::binary).rdbuf();
    const std::string committed = read.str();
    const std::string made = ExportOfCapture(capture);
    // When the variable is set, the freshly made export overwrites the committed file. The assert
    // below still compares against the text read before that write.
    if (const char* write = std::getenv("VELTARA_WRITE_EXPORT_SAMPLE"); write != nullptr) {
        std::ofstream(exportPath, std::ios::binary) << made;
    }
    ASSERT_EQ(committed, made) << "regenerate with VELTARA_WRITE_EXPORT_SAMPLE=1";

    RecordStore fromCapture;
    RecordStore fromExport;
    DecodeCounters captureCounters;
    DecodeCounters exportCounters;
    {
        CaptureDecoder decoder(fromCapture);
        captureCounters = decoder.DecodeCaptureFile(capture).counters;
    }
    {
        CaptureDecoder decoder(fromExport);
        exportCounters = decoder.DecodeCaptureFile(exportPath).counters;
    }
    // Both stores must hold 200 records. After that, every record must match in values, log bytes
    // and stamp.
    ASSERT_EQ(fromCapture.RecordCount(), 200u);
    ASSERT_EQ(fromExport.RecordCount(), fromCapture.RecordCount());
    for (std::size_t i = 1; i <= fromCapture.RecordCount(); ++i) {
        ASSERT_EQ(fromExport.Values(i), fromCapture.Values(i)) << "record " << i;
        const auto a = fromExport.LogBytes(i);
        const auto b = fromCapture.LogBytes(i);
        ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "record " << i;
        // The export keeps only whole seconds, so its stamp is the capture's stamp cut to the
        // second, with ".000 UTC" appended.
        EXPECT_EQ(fromExport.TimeStamp(i),
                  std::string(fromCapture.TimeStamp(i).substr(0, 19)) + ".000 UTC");
    }
    // The frames that were not stored are not stored for the same reasons.
    for (const FrameOutcome o : {FrameOutcome::Source, FrameOutcome::PacketType,
                                 FrameOutcome::Short, FrameOutcome::InvalidEscape}) {
        EXPECT_EQ(exportCounters.Count(o), captureCounters.Count(o)) << ReasonText(o);
    }
    EXPECT_EQ(exportCounters.Count(FrameOutcome::BadLine), 0u);
}

}  // namespace
}  // namespace veltara::decoding

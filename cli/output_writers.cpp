/*
 * Turns decoded captures into one of four text forms: csv, records, frames or summary. MakeWriter
 * picks the form by name. Each writer appends its text to the OutputFile's buffer and calls
 * FlushIfFull. Done() lets --count stop further output once enough records are stored. The caller
 * drives a writer through BeginFile, StoreRecord and the hooks the writer hands over, then EndFile
 * and Finish. Forms whose output needs no running order (csv without times, summary) accept
 * pieces: each PieceWriter gathers text or a tally on its own thread, and TakePiece folds it into
 * the output in the order it is called.
 */
#include "cli/output_writers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

#include "cli/text_escapes.h"
#include "decoding/ax25.h"
#include "decoding/conversions.h"
#include "decoding/field_table.h"
#include "decoding/time_stamp.h"
#include "export/csv_writer.h"

namespace veltara::cli {

namespace {

using decoding::DecodeCounters;
using decoding::FrameOutcome;

// Fixed notation never switches to an exponent, and 400 bytes hold the longest such form of a
// double: 1e308 has 309 digits, and 5e-324 runs to over 320 characters.
void AppendNumber(std::string& out, double value) {
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    out.append(buf, res.ptr);
}

template <class T>
void AppendInteger(std::string& out, T value) {
    // 24 bytes hold any 64-bit integer in decimal: at most 20 digits and a sign.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// A file without a path is written as JSON null, not as an empty string.
std::string JsonPath(const std::optional<std::string>& path) {
    return path ? JsonString(*path) : std::string("null");
}

// csv: the header, then a line per record. Its lines need nothing but the record's own bytes,
// so files may come in pieces.
class CsvOutput final : public OutputWriter {
  public:
    // The header is written at construction, so it is the first line even when no record follows;
    // its columns depend on withTime.
    explicit CsvOutput(const WriterSetup& setup)
        : output_(*setup.output),
          csv_(setup.decimalSeparator),
          count_(setup.count),
          withTime_(setup.withTime) {
        output_.Buffer().append(withTime_ ? exports::CsvWriter::HeaderWithTime()
                                          : exports::CsvWriter::Header());
    }
    void BeginFile(const std::optional<std::string>&) override {}
    void StoreRecord(std::string_view timeStamp, std::span<const std::uint8_t> frame) override {
        if (Done()) {
            return;
        }
        // records_ is raised before the line is written, so the record that reaches the count
        // still appears. With count_ 3, records 1 to 3 are written, and the fourth finds Done()
        // and is dropped.
        ++records_;
        if (withTime_) {
            exports::CsvWriter::AppendTimeItem(output_.Buffer(), times_.Read(timeStamp));
        }
        csv_.AppendFrameRecord(output_.Buffer(), decoding::LogBytesOf(frame));
        output_.FlushIfFull();
    }
    // count_ 0 means no limit; otherwise output is done once records_ reaches count_.
    bool Done() const override { return count_ > 0 && records_ >= count_; }

    // A piece does not know the time stamp current before it, so the form with times is
    // written in one stream.
    bool TakesPieces() const override { return !withTime_; }
    // Every piece holds csv_ by reference, so this writer must outlive its pieces.
    std::unique_ptr<PieceWriter> NewPiece() override { return std::make_unique<Piece>(csv_); }
    // WriteBlock flushes the buffer first, so the piece's lines follow everything written so far;
    // the text is then emptied for what the piece stores next.
    void TakePiece(PieceWriter& piece) override {
        std::string& text = static_cast<Piece&>(piece).text;
        output_.WriteBlock(text);
        text.clear();
    }

  private:
    class Piece final : public PieceWriter {
      public:
        explicit Piece(const exports::CsvWriter& csv) : csv_(csv) {}
        // The stamp is ignored, since pieces are taken only for the form without times.
        void StoreRecord(std::string_view, std::span<const std::uint8_t> frame) override {
            csv_.AppendFrameRecord(text, decoding::LogBytesOf(frame));
        }
        std::string text;

      private:
        const exports::CsvWriter& csv_;  // only read, by every piece's thread
    };

    OutputFile& output_;
    const exports::CsvWriter csv_;
    std::uint64_t count_;
    bool withTime_;
    decoding::ReceptionTimeReader times_;
    std::uint64_t records_ = 0;
};

// records: a JSON object per record with its file, time stamp, values and limit states.
class RecordsOutput final : public OutputWriter {
  public:
    // limits_ may be null; records then carry no limits object.
    explicit RecordsOutput(const WriterSetup& setup)
        : output_(*setup.output), limits_(setup.limits), count_(setup.count) {}
    // The path is kept as finished JSON text, so each record appends it without escaping it again.
    void BeginFile(const std::optional<std::string>& path) override { path_ = JsonPath(path); }
    bool Done() const override { return count_ > 0 && records_ >= count_; }

    void StoreRecord(std::string_view timeStamp, std::span<const std::uint8_t> frame) override {
        if (Done()) {
            return;
        }
        std::string& out = output_.Buffer();
        const auto values = decoding::DecodeValues(frame);
        out.append("{\"record\": ");
        // Numbering starts at 1 and runs across all files, since BeginFile does not reset
        // records_.
        AppendInteger(out, ++records_);
        out.append(", \"file\": ").append(path_);
        out.append(", \"time_stamp\": ").append(JsonString(timeStamp, true));
        out.append(", \"values\": {");
        // Values are paired with FieldTable by index, so DecodeValues must yield them in table
        // order; only n 0 opens without a comma.
        for (std::size_t n = 0; n < values.size(); ++n) {
            out.append(n == 0 ? "\"" : ", \"").append(decoding::FieldTable[n].caption);
            out.append("\": ");
            AppendNumber(out, values[n]);
        }
        out.push_back('}');
        // Fields whose state is None are left out, so a record with none flagged gets "limits":
        // {}; first keeps the leading comma off.
        if (limits_ != nullptr) {
            out.append(", \"limits\": {");
            bool first = true;
            for (std::size_t n = 0; n < values.size(); ++n) {
                const auto state = decoding::StateOf(limits_->fields[n], values[n]);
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
        output_.FlushIfFull();
    }

  private:
    OutputFile& output_;
    const decoding::LimitTable* limits_;
    std::uint64_t count_;
    std::uint64_t records_ = 0;
    std::string path_ = "null";  // of the file being decoded, as a JSON string
};

// frames: a JSON object per complete frame, accepted or not.
class FramesOutput final : public OutputWriter {
  public:
    explicit FramesOutput(const WriterSetup& setup) : output_(*setup.output), count_(setup.count) {}
    void BeginFile(const std::optional<std::string>& path) override { path_ = JsonPath(path); }
    // Lines are per frame, but --count counts records.
    void StoreRecord(std::string_view, std::span<const std::uint8_t>) override { ++records_; }
    bool Done() const override { return count_ > 0 && records_ >= count_; }

    // Lines come from the OnFrame hook rather than StoreRecord, so rejected frames and time-stamp
    // frames are shown as well.
    decoding::CaptureDecoder::Hooks Hooks() override {
        decoding::CaptureDecoder::Hooks hooks;
        hooks.OnFrame = [this](const decoding::FrameEvent& e) { Write(e); };
        return hooks;
    }

  private:
    void Write(const decoding::FrameEvent& e) {
        // The frame that completed --count is the last one shown.
        const bool completedCount = e.outcome == FrameOutcome::Accepted && records_ == count_;
        if (Done() && !completedCount) {
            return;
        }
        std::string& out = output_.Buffer();
        const auto& f = e.frame;
        // A time-stamp frame has no addresses, so source and destination are null for it; so is a
        // call that DecodeCall cannot read.
        const bool isTimeStamp = e.kind == decoding::FrameKind::TimeStamp;
        const auto call = [&](std::size_t first) {
            const auto text = isTimeStamp ? std::nullopt : decoding::DecodeCall(f.bytes, first);
            return text ? JsonString(*text) : std::string("null");
        };
        out.append("{\"file\": ").append(path_);
        if (e.line != 0) {  // a line of a SatNOGS DB frame export
            out.append(", \"line\": ");
            AppendInteger(out, e.line);
        }
        out.append(", \"offset\": ");
        AppendInteger(out, f.offset);
        out.append(", \"command\": ");
        // An empty frame has no command byte, so null is written instead of a number.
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
        if (f.escapeAtEnd) {  // only then: the lines of sound frames stay as they were
            out.append(", \"warning\": \"escape at the end\"");
        }
        out.append(", \"hex\": \"");
        decoding::AppendHex(out, f.bytes, false);
        out.append("\"}\n");
        output_.FlushIfFull();
    }

    OutputFile& output_;
    std::uint64_t count_;
    std::uint64_t records_ = 0;
    std::string path_ = "null";
};

// Fixes the column order of the summary and the second index of Tally::beyond: red low, yellow
// low, yellow high, red high.
constexpr std::array<decoding::LimitState, 4> kBeyondStates = {
    decoding::LimitState::RedLow, decoding::LimitState::YellowLow, decoding::LimitState::YellowHigh,
    decoding::LimitState::RedHigh};

// Gives a state's column, e.g. YellowHigh gives 2. Any other state gives 4 (the array size), which
// callers take as not beyond a limit.
std::size_t BeyondIndex(decoding::LimitState state) {
    for (std::size_t k = 0; k < kBeyondStates.size(); ++k) {
        if (kBeyondStates[k] == state) {
            return k;
        }
    }
    return kBeyondStates.size();
}

// What a summary gathers from records and time stamps, for a file or for a piece of one.
struct Tally {
    // Records beyond a threshold, by field and by state in the order of kBeyondStates.
    std::array<std::array<std::uint64_t, kBeyondStates.size()>, decoding::kFieldCount> beyond{};
    // Empty means no stamp has been seen yet; the summary prints it as "-".
    std::string firstTimeStamp;
    std::string lastTimeStamp;

    void CountRecord(const decoding::LimitTable& limits, std::span<const std::uint8_t> frame) {
        const auto values = decoding::DecodeValues(frame);
        for (std::size_t n = 0; n < values.size(); ++n) {
            const std::size_t k = BeyondIndex(decoding::StateOf(limits.fields[n], values[n]));
            if (k < kBeyondStates.size()) {
                ++beyond[n][k];
            }
        }
    }
    // Called for every record's stamp: the text goes over the last one in place where it has
    // the same length, as a logger's stamps have, rather than through a general assignment.
    void TakeTimeStamp(std::string_view text) {
        // The first nonempty stamp stays for good; every later stamp only replaces lastTimeStamp.
        if (firstTimeStamp.empty()) {
            firstTimeStamp = text;
        }
        // A 19-character stamp over a 19-character one is copied byte for byte, with no
        // reallocation.
        if (lastTimeStamp.size() == text.size() && !text.empty()) {
            std::memcpy(lastTimeStamp.data(), text.data(), text.size());
        } else {
            lastTimeStamp = text;
        }
    }
    // Adds what came after this in the same file or load.
    void Add(const Tally& later) {
        // Counts simply add up. For stamps, this tally keeps its own first unless it had none, and
        // takes later's last unless later had none. Adding in the wrong order would therefore swap
        // first and last.
        for (std::size_t n = 0; n < beyond.size(); ++n) {
            for (std::size_t k = 0; k < kBeyondStates.size(); ++k) {
                beyond[n][k] += later.beyond[n][k];
            }
        }
        if (firstTimeStamp.empty()) {
            firstTimeStamp = later.firstTimeStamp;
        }
        if (!later.lastTimeStamp.empty()) {
            lastTimeStamp = later.lastTimeStamp;
        }
    }
};

// summary: counts per file and in total. Counting needs no order, so files may come in
// pieces.
class SummaryOutput final : public OutputWriter {
  public:
    explicit SummaryOutput(const WriterSetup& setup)
        : output_(*setup.output), limits_(setup.limits) {}

    // Each file gets its entry before its records arrive. StoreRecord, the time-stamp hook,
    // EndFile and TakePiece all use files_.back(), so BeginFile must come first.
    void BeginFile(const std::optional<std::string>& path) override {
        // A file without a path gets an empty title. It counts as readable until EndFile says
        // otherwise.
        files_.push_back(File{path.value_or(std::string()), {}, {}, true});
    }
    void StoreRecord(std::string_view, std::span<const std::uint8_t> frame) override {
        // Without limits nothing is tallied per record; the counts shown come from the decoder's
        // counters at EndFile.
        if (limits_ != nullptr) {
            files_.back().tally.CountRecord(*limits_, frame);
        }
    }
    decoding::CaptureDecoder::Hooks Hooks() override {
        decoding::CaptureDecoder::Hooks hooks;
        hooks.OnTimeStamp = [this](std::string_view text) {
            files_.back().tally.TakeTimeStamp(text);
        };
        return hooks;
    }
    void EndFile(const decoding::FileResult& result) override {
        files_.back().counters = result.counters;
        // When result.opened is false, the file's block shows only its title and "not readable".
        files_.back().readable = result.opened;
    }
    // Each file's block is followed by a blank line. The total comes last, with the decoder's
    // totals and the tallies added in file order, so its first stamp is that of the earliest file
    // that had one.
    void Finish(const DecodeCounters& totals) override {
        std::string& out = output_.Buffer();
        Tally total;
        for (const File& file : files_) {
            Append(out, file.path, file);
            out.push_back('\n');
            total.Add(file.tally);
        }
        // The title reads "total (1 file)" or, for example, "total (3 files)". The total block
        // always counts as readable.
        Append(
            out,
            "total (" + std::to_string(files_.size()) + (files_.size() == 1 ? " file)" : " files)"),
            File{{}, totals, std::move(total), true});
    }

    bool TakesPieces() const override { return true; }
    std::unique_ptr<PieceWriter> NewPiece() override { return std::make_unique<Piece>(limits_); }
    // Pieces must be taken in file order, since Add keeps the earliest first stamp and the latest
    // last one; the piece's tally is then reset so nothing is added twice.
    void TakePiece(PieceWriter& piece) override {
        Tally& tally = static_cast<Piece&>(piece).tally;
        files_.back().tally.Add(tally);
        tally = Tally{};
    }

  private:
    struct File {
        std::string path;
        DecodeCounters counters;
        Tally tally;
        bool readable = true;
    };

    class Piece final : public PieceWriter {
      public:
        explicit Piece(const decoding::LimitTable* limits) : limits_(limits) {}
        void StoreRecord(std::string_view, std::span<const std::uint8_t> frame) override {
            if (limits_ != nullptr) {
                tally.CountRecord(*limits_, frame);
            }
        }
        decoding::CaptureDecoder::Hooks Hooks() override {
            decoding::CaptureDecoder::Hooks hooks;
            hooks.OnTimeStamp = [this](std::string_view text) { tally.TakeTimeStamp(text); };
            return hooks;
        }
        Tally tally;

      private:
        const decoding::LimitTable* limits_;  // only read, by every piece's thread
    };

    void Append(std::string& out, std::string_view title, const File& s) const {
        const auto& c = s.counters;
        // Values line up by padding after the colon: "bytes" (5 characters) gets 13 spaces, and a
        // label of 18 or more characters gets one.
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
        // Only rejection outcomes with a nonzero count are listed, indented under "rejected
        // frames". A reason of 10 characters gets 6 spaces, and one of 16 or more gets a single
        // space.
        for (std::size_t k = 0; k < decoding::kOutcomeCount; ++k) {
            const auto outcome = static_cast<FrameOutcome>(k);
            if (decoding::IsRejection(outcome) && c.byOutcome[k] > 0) {
                out.append("    ").append(decoding::ReasonText(outcome)).append(":");
                out.append(std::max<std::size_t>(1, 16 - decoding::ReasonText(outcome).size()),
                           ' ');
                AppendInteger(out, c.byOutcome[k]);
                out.push_back('\n');
            }
        }
        // These lines appear only when nonzero, so a capture with no cut-off or trailing escape
        // shows neither.
        if (c.cutOffFrames > 0) {
            line("cut off at end", c.cutOffFrames);
        }
        if (c.escapeAtEnd > 0) {
            line("escape at the end", c.escapeAtEnd);
        }
        const Tally& t = s.tally;
        out.append("  first time stamp: ")
            .append(t.firstTimeStamp.empty() ? "-" : TerminalText(t.firstTimeStamp))
            .append("\n  last time stamp:  ")
            .append(t.lastTimeStamp.empty() ? "-" : TerminalText(t.lastTimeStamp))
            .push_back('\n');
        if (limits_ == nullptr) {
            return;
        }
        out.append("  beyond limits:\n");
        // Only fields with some limit set get a line, each with four counts in kBeyondStates
        // order. The counts are looked up by field.number, which must equal the field's position
        // in FieldTable, since CountRecord stored them by that position.
        for (const decoding::FieldInfo& field : decoding::FieldTable) {
            if (!limits_->Of(field.number).Any()) {
                continue;
            }
            out.append("    ").append(field.caption).append(":");
            out.append(std::max<std::size_t>(1, 16 - field.caption.size()), ' ');
            for (std::size_t k = 0; k < kBeyondStates.size(); ++k) {
                out.append(k == 0 ? "" : ", ").append(decoding::LimitStateName(kBeyondStates[k]));
                out.push_back(' ');
                AppendInteger(out, t.beyond[static_cast<std::size_t>(field.number)][k]);
            }
            out.push_back('\n');
        }
    }

    OutputFile& output_;
    const decoding::LimitTable* limits_;
    std::vector<File> files_;
};

}  // namespace

// Names match exactly and are case-sensitive; any other format gives nullptr, which the caller has
// to check for.
std::unique_ptr<OutputWriter> MakeWriter(std::string_view format, const WriterSetup& setup) {
    if (format == "csv") {
        return std::make_unique<CsvOutput>(setup);
    }
    if (format == "records") {
        return std::make_unique<RecordsOutput>(setup);
    }
    if (format == "frames") {
        return std::make_unique<FramesOutput>(setup);
    }
    if (format == "summary") {
        return std::make_unique<SummaryOutput>(setup);
    }
    return nullptr;
}

}  // namespace veltara::cli

// Import of capture files into an archive.
//
// The files of one Importer are one sequence, as in every other command: the time stamp that
// is current at the end of one file carries on into the next. Each file is one transaction:
// it is in the archive whole or not at all, whatever stops the import (a stop request, a
// killed process, a full disk, a lost connection).
//
// The file is read and decoded on a thread of its own while the batches before are written,
// so that an import takes about as long as the writing alone.
//
// A file is recognised by its first bytes and its length, not by a hash of all of it:
// - same first bytes, same length, same bytes before the end: skipped;
// - same first bytes and the bytes where the last import ended, but longer: read on from where
//   that import stopped (the last FEND before its end, so that a frame cut off then is read
//   whole now), with the time stamp that was current there;
// - anything else: read again whole; frames already there are not stored twice.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "decoding/capture_decoder.h"
#include "decoding/heard_frame.h"
#include "decoding/record_store.h"
#include "decoding/worker.h"

namespace veltara::archive {

enum class FileOutcome {
    Imported,    // read from the start
    Continued,   // a grown file, read on from where the last import stopped
    Unchanged,   // imported before and unchanged: skipped
    Unreadable,  // could not be opened or read: nothing stored
    Failed,      // stopped by an error or a stop request: the archive is as before the file
};

struct FileImport {
    std::string path;
    FileOutcome outcome = FileOutcome::Imported;
    std::uint64_t frames = 0;       // frames read (time stamps and spoilt frames not counted)
    std::uint64_t newFrames = 0;    // not in the archive before
    std::uint64_t knownFrames = 0;  // already there: heard before by this or another station
    std::uint64_t records = 0;      // telemetry records among the frames read
    std::uint64_t fromOffset = 0;   // where reading started
    std::uint64_t badLines = 0;     // lines of an export that hold no frame
    // An export's last line had no line end yet: left for the import of the grown file.
    bool unfinishedLine = false;
    // Neither a capture (no FEND) nor an export: nothing could be read from it.
    bool unrecognised = false;
    std::uint64_t overlongFrames = 0;  // longer than any radio frame (1 MiB): not stored
    bool stopped = false;              // Failed because a stop was requested
    std::string error;                 // why, for Unreadable and Failed
};

struct ImportOptions {
    std::string station;
    // Asked between batches; true stops the import of the current file, which is then rolled
    // back.
    std::function<bool()> stopRequested;
    // Called after each batch was written, with the frames of the file so far (tests use it to
    // interrupt an import at a known point).
    std::function<void(std::uint64_t)> afterBatch;
    std::size_t batchFrames = 65536;
};

class Importer {
  public:
    Importer(Archive& archive, ImportOptions options);
    ~Importer();

    FileImport ImportFile(const std::string& path);
    // Frames of a stream that is no file (a live session): bytes are whole KISS frames that
    // continue those of the call before, whose time stamp carries on; source names their
    // receptions ("live HOST:PORT"), offset is where bytes begin in the stream. One
    // transaction, without an import mark: Failed leaves the archive as it was before.
    FileImport ImportStream(const std::string& source, std::uint64_t offset,
                            std::span<const std::uint8_t> bytes);

    // Frames heard by a live session, as its decoder made them: one transaction without an
    // import mark, as ImportStream. Each frame's time is that of its own stamp text.
    FileImport ImportHeard(const std::string& source, std::span<const decoding::HeardFrame> frames);

  private:
    // One transaction for the frames that fill() adds (a stream or heard frames), with the
    // counters and the pending batch reset first; an archive error rolls it all back.
    FileImport InOneBatch(const std::string& source, std::uint64_t fromOffset,
                          const std::function<void()>& fill);
    // A frame read and not yet written; its bytes are in arena_.
    struct Pending {
        std::size_t at = 0;
        std::size_t length = 0;
        std::uint64_t hash = 0;
        ReceptionTime time;
        std::uint64_t offset = 0;
        bool record = false;
    };
    // The frames of one batch as the decoding thread hands them to the writing one.
    struct DecodedBatch {
        std::vector<Pending> pending;
        std::vector<std::uint8_t> arena;
        std::uint64_t frames = 0;           // frames of the file up to the end of this batch
        std::uint64_t records = 0;          // records among them
        bool last = false;                  // the end of the file
        decoding::DecodeCounters counters;  // of the whole file, in the last batch
        bool unfinishedLine = false;        // the last batch of an export whose end was cut
        std::uint64_t overlongFrames = 0;   // of the whole file, in the last batch
    };
    struct Handover;
    // The frames of one distinct bytes value: those pending and those stored near them.
    struct BytesClass {
        std::uint64_t hash = 0;
        std::span<const std::uint8_t> bytes;
        std::vector<std::size_t> pending;  // indices into the batch's pending frames
        std::vector<std::size_t> known;    // indices into known_
        bool record = false;
    };
    struct NullSink final : decoding::RecordSink {
        void StoreRecord(std::string_view, std::span<const std::uint8_t>) override {}
    };

    // Reads and decodes on the worker while this thread writes the batches.
    void Decode(const std::string& path, std::FILE* file, std::uint64_t from, std::uint64_t size,
                FileImport& result, std::uint64_t& resumeOffset);
    // The worker's part: the frames of [from, size) into batches handed over.
    void ReadAndDecode(const std::string& path, std::FILE* file, std::uint64_t from,
                       std::uint64_t size, std::uint64_t& resumeOffset);
    void OnFrame(const decoding::FrameEvent& event);
    // Puts one frame (without its KISS type byte) into the batch being filled.
    void AddPending(std::span<const std::uint8_t> bytes, ReceptionTime time,
                    std::string_view stampText, std::uint64_t offset, std::uint64_t line,
                    bool record);
    // Hands over the batch being filled.
    void HandOver(bool last);
    // Writes one batch's frames.
    void Flush(DecodedBatch& batch, FileImport& result);
    // Groups the stored and the new receptions of one bytes value into frames (see archive.h)
    // and puts what changes into batch_.
    void Regroup(const BytesClass& c, const DecodedBatch& decoded,
                 const std::unordered_map<std::int64_t, std::vector<std::size_t>>& receptionsOf,
                 FileImport& result);
    void SetCurrentStamp(const std::string& text);

    Archive& archive_;
    ImportOptions options_;
    NullSink sink_;
    decoding::CaptureDecoder decoder_;
    std::int64_t stationId_ = 0;
    ReceptionTime currentTime_;
    bool currentTimeValid_ = false;
    std::string source_;
    // Touched only by the decoding thread while a file is read.
    std::uint64_t baseOffset_ = 0;
    DecodedBatch building_;
    std::uint64_t decodedFrames_ = 0;
    std::uint64_t decodedRecords_ = 0;
    decoding::DecodeCounters endCounters_;
    bool endUnfinishedLine_ = false;
    std::uint64_t overlongFrames_ = 0;
    std::unique_ptr<Handover> handover_;
    // ImportStream's result while it decodes: its batches are written at once, on its thread.
    FileImport* streamResult_ = nullptr;
    // Touched only by the writing thread.
    std::vector<BytesClass> classes_;
    Batch batch_;
    std::vector<KnownFrame> known_;
    std::vector<KnownReception> knownReceptions_;
    // Last, so that it is gone (its thread joined) before what its jobs use.
    decoding::Worker worker_{1, 1};
};

}  // namespace veltara::archive

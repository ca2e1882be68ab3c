// The output formats of veltara-tlm, one writer each behind one interface. A writer is the
// sink of the decoder's records and asks for the decoder hooks it needs; the commands drive
// every writer the same way, whether the bytes come from capture files, a followed file or a
// live link.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/output_file.h"
#include "decoding/capture_decoder.h"
#include "decoding/limits.h"
#include "decoding/record_store.h"

namespace veltara::cli {

struct WriterSetup {
    OutputFile* output = nullptr;                  // owned by the caller
    const decoding::LimitTable* limits = nullptr;  // owned by the caller; null: no --limits
    std::uint64_t count = 0;                       // records to show (listen --count), 0: all
    char decimalSeparator = '.';                   // of the CSV numbers
    bool withTime = false;                         // csv --time: the reception time first
};

// A writer's state for one piece of a file that is decoded apart from the rest of the file,
// on a thread of its own (see piece_decoder.h). Offsets of frames count from the piece's
// start, and the time stamp current before the piece is unknown to it.
class PieceWriter : public decoding::RecordSink {
  public:
    virtual decoding::CaptureDecoder::Hooks Hooks() { return {}; }
};

// Used from one thread, but for the pieces it hands out.
class OutputWriter : public decoding::RecordSink {
  public:
    // The decoder hooks of the format; the writer outlives the decoder that calls them.
    virtual decoding::CaptureDecoder::Hooks Hooks() { return {}; }
    // A source begins: a capture file's path as given, or a live pass's log (nullopt
    // without one).
    virtual void BeginFile(const std::optional<std::string>& path) = 0;
    // The file that BeginFile announced has been read, whole or not.
    virtual void EndFile(const decoding::FileResult& /*result*/) {}
    // After the last file: totals of every file.
    virtual void Finish(const decoding::DecodeCounters& /*totals*/) {}
    // listen --count was reached: the command may end.
    virtual bool Done() const { return false; }

    // A format whose text for a record needs nothing that came before it in the file (no
    // offsets, no time stamp) may take files in pieces decoded apart from each other on
    // several threads. NewPiece gives the state of one such piece; TakePiece takes each piece
    // back in file order, on this writer's thread, once its decoding is done, and leaves it
    // empty, ready for another piece.
    virtual bool TakesPieces() const { return false; }
    virtual std::unique_ptr<PieceWriter> NewPiece() { return nullptr; }
    virtual void TakePiece(PieceWriter& /*piece*/) {}
};

// The writer of format (csv, records, frames or summary); null for another name.
std::unique_ptr<OutputWriter> MakeWriter(std::string_view format, const WriterSetup& setup);

}  // namespace veltara::cli

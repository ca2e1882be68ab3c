// A capture file decoded in pieces on a worker's threads, for the formats whose records need
// nothing from earlier in the file (see OutputWriter::NewPiece).
//
// Every FEND ends the frame before it and opens the next, whatever came before it (an escape
// included), so the frames of a file are those that open at its FENDs, each decoded alone. The
// file is split into stretches of a fixed size; piece k decodes the frames whose opening FEND
// lies between the first FEND of stretch k and the first FEND of stretch k + 1, reading what it
// needs itself and closing its last frame with that next FEND. A frame longer than a stretch
// stays with the piece it opens in. The pieces go back to the writer in file order; memory is
// bounded by the pieces in flight, whatever the frames.
#pragma once

#include <cstddef>
#include <string>

#include "cli/output_writers.h"
#include "decoding/capture_decoder.h"
#include "decoding/worker.h"

namespace veltara::cli {

inline constexpr std::size_t kPieceSize = 1u << 20;

// Decodes the regular file at path into writer, which must take pieces. The counters are those
// of decoding the file whole; the last piece reads on to the end of the file, bytes appended while
// the command runs included.
decoding::FileResult DecodeInPieces(const std::string& path, OutputWriter& writer,
                                    decoding::Worker& worker, std::size_t pieceSize = kPieceSize);

}  // namespace veltara::cli

// A capture file decoded in pieces on a worker's threads, for the formats whose records need
// nothing from earlier in the file (see OutputWriter::NewPiece).
//
// Every FEND ends the frame before it and opens the next, whatever came before it (an escape
// included), so a cut just before a FEND leaves each side's frames as they were in the whole
// file: the piece before the cut gets a FEND of its own to close its last frame, and the next
// piece starts with the FEND at the cut. The reading thread reads blocks, cuts each piece at
// its last FEND, hands the pieces to the worker and gives them back to the writer in file
// order; memory stays bounded by the pieces in flight.
#pragma once

#include <cstddef>
#include <string>

#include "cli/output_writers.h"
#include "decoding/capture_decoder.h"
#include "decoding/worker.h"

namespace veltara::cli {

inline constexpr std::size_t kPieceSize = 1u << 20;

// Decodes the file at path into writer, which must hand out pieces. The counters are those of
// decoding the file whole. A frame longer than several pieces (no FEND in sight) makes the rest
// of the file go through one decoder on this thread, as writer's own sink.
decoding::FileResult DecodeInPieces(const std::string& path, OutputWriter& writer,
                                    decoding::Worker& worker, std::size_t pieceSize = kPieceSize);

}  // namespace veltara::cli

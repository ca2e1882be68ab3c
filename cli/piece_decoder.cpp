#include "cli/piece_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <vector>

#include "decoding/kiss_deframer.h"

namespace veltara::cli {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct Piece {
    std::vector<std::uint8_t> bytes;
    bool closed = false;  // ends with a FEND added to close its last frame
    std::unique_ptr<PieceWriter> writer;
    decoding::DecodeCounters counters;  // set by the job
};

// Runs on a worker thread; touches nothing but the piece.
void DecodePiece(Piece& piece) {
    decoding::CaptureDecoder decoder(*piece.writer, piece.writer->Hooks());
    decoder.BeginFile();
    decoder.Feed(piece.bytes);
    piece.counters = decoder.EndFile();
    if (piece.closed) {
        --piece.counters.bytes;  // the added FEND is not the file's
    }
}

// The last FEND of bytes after its first byte (a piece's first byte is the FEND that opens
// it), or 0.
std::size_t LastFend(const std::vector<std::uint8_t>& bytes) {
    for (std::size_t k = bytes.size(); k > 1; --k) {
        if (bytes[k - 1] == decoding::kFend) {
            return k - 1;
        }
    }
    return 0;
}

}  // namespace

decoding::FileResult DecodeInPieces(const std::string& path, OutputWriter& writer,
                                    decoding::Worker& worker, std::size_t pieceSize) {
    decoding::FileResult result;
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        result.error = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return result;
    }
    result.opened = true;
    std::setvbuf(file.get(), nullptr, _IONBF, 0);

    struct InFlight {
        std::unique_ptr<Piece> piece;
        std::future<void> decoded;
    };
    std::deque<InFlight> inFlight;
    std::vector<std::unique_ptr<Piece>> spare;
    const std::size_t maxInFlight = 2 * static_cast<std::size_t>(worker.Threads()) + 2;
    const auto takeFront = [&] {
        InFlight front = std::move(inFlight.front());
        inFlight.pop_front();
        front.decoded.get();  // rethrows what went wrong in the job
        writer.TakePiece(*front.piece->writer);
        result.counters += front.piece->counters;
        front.piece->writer.reset();
        spare.push_back(std::move(front.piece));
    };
    const auto submit = [&](std::unique_ptr<Piece> piece) {
        piece->writer = writer.NewPiece();
        Piece* p = piece.get();
        inFlight.push_back({std::move(piece), worker.Submit([p] { DecodePiece(*p); })});
        while (inFlight.size() >= maxInFlight ||
               (!inFlight.empty() && inFlight.front().decoded.wait_for(std::chrono::seconds(0)) ==
                                         std::future_status::ready)) {
            takeFront();
        }
    };
    const auto readInto = [&](std::vector<std::uint8_t>& bytes, std::size_t at) {
        bytes.resize(at + pieceSize);
        const std::size_t n = std::fread(bytes.data() + at, 1, pieceSize, file.get());
        bytes.resize(at + n);
        if (n < pieceSize && std::ferror(file.get()) && result.error.empty()) {
            result.error = std::strerror(errno != 0 ? errno : EIO);
        }
        return n == pieceSize;
    };

    // The start of a frame that the last block cut, from its opening FEND on.
    std::vector<std::uint8_t> carry;
    bool more = true;
    while (more) {
        std::unique_ptr<Piece> piece;
        if (spare.empty()) {
            piece = std::make_unique<Piece>();
        } else {
            piece = std::move(spare.back());
            spare.pop_back();
        }
        piece->bytes.assign(carry.begin(), carry.end());
        more = readInto(piece->bytes, carry.size());
        piece->closed = false;
        if (!more) {
            carry.clear();
            submit(std::move(piece));
            break;
        }
        const std::size_t cut = LastFend(piece->bytes);
        if (cut == 0) {
            carry.swap(piece->bytes);  // one frame over the whole block: read on
            spare.push_back(std::move(piece));
            if (carry.size() > 4 * pieceSize) {
                break;
            }
            continue;
        }
        carry.assign(piece->bytes.begin() + static_cast<std::ptrdiff_t>(cut), piece->bytes.end());
        piece->bytes.resize(cut);
        piece->bytes.push_back(decoding::kFend);
        piece->closed = true;
        submit(std::move(piece));
    }
    while (!inFlight.empty()) {
        takeFront();
    }
    if (!carry.empty()) {
        // A frame without end in sight: the rest of the file in one stream, so that memory
        // does not grow with it.
        decoding::CaptureDecoder decoder(writer, writer.Hooks());
        decoder.BeginFile();
        decoder.Feed(carry);
        for (bool full = true; full;) {
            full = readInto(carry, 0);
            decoder.Feed(carry);
        }
        result.counters += decoder.EndFile();
    }
    return result;
}

}  // namespace veltara::cli

#include "cli/piece_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "decoding/kiss_deframer.h"
#include "decoding/owned_file.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#define VELTARA_PREAD 1
#endif

namespace veltara::cli {

namespace {

// One open file read at offsets by several threads at once.
class SharedFile {
  public:
    explicit SharedFile(std::FILE* file) : file_(file) {}

    // Up to buffer.size() bytes from offset; fewer at the end of the file. -1 (errno set) on
    // failure.
    long long ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
#ifdef VELTARA_PREAD
        for (;;) {
            const ssize_t n =
                pread(fileno(file_), buffer.data(), buffer.size(), static_cast<off_t>(offset));
            if (n >= 0 || errno != EINTR) {
                return n;
            }
        }
#else
        // Without a positioned read, one thread at a time moves the file's position.
        const std::lock_guard lock(mutex_);
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
            errno = EOVERFLOW;  // said, rather than read from the wrong place
            return -1;
        }
        if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
            return -1;
        }
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file_);
        return n < buffer.size() && std::ferror(file_) ? -1 : static_cast<long long>(n);
#endif
    }

  private:
    std::FILE* file_;
#ifndef VELTARA_PREAD
    std::mutex mutex_;
#endif
};

constexpr std::size_t kReadSize = 128u << 10;  // small enough to be decoded from the cache

struct Piece {
    std::uint64_t stretch = 0;  // its stretch: from stretch * size
    bool last = false;          // reads on to the end of the file
    std::vector<std::uint8_t> buffer;
    std::unique_ptr<PieceWriter> writer;  // made once, emptied by TakePiece
    // Set by the job:
    decoding::DecodeCounters counters;
    int error = 0;
};

// Runs on a worker thread; touches nothing but the piece and the file's reads.
void DecodePiece(Piece& piece, SharedFile& file, std::uint64_t size) {
    piece.buffer.resize(kReadSize);
    piece.counters = {};
    piece.error = 0;
    const std::uint64_t begin = piece.stretch * size;
    const std::uint64_t end = begin + size;  // the next piece opens at its first FEND from here
    decoding::CaptureDecoder decoder(*piece.writer, piece.writer->Hooks());
    decoder.BeginFile();
    std::uint64_t at = begin;
    bool opened = piece.stretch == 0;  // the first piece takes the bytes before any FEND too
    for (;;) {
        const long long n = file.ReadAt(at, piece.buffer);
        if (n < 0) {
            piece.error = errno != 0 ? errno : EIO;
            break;
        }
        if (n == 0) {
            break;  // the end of the file
        }
        std::span<const std::uint8_t> bytes(piece.buffer.data(), static_cast<std::size_t>(n));
        if (!opened) {
            // The bytes before the first FEND belong to the frame of an earlier piece; so does
            // all of the stretch when it has no FEND.
            const auto fend = std::find(bytes.begin(), bytes.end(), decoding::kFend);
            const auto skipped = static_cast<std::uint64_t>(fend - bytes.begin());
            if (at + skipped >= end) {
                return;
            }
            if (fend == bytes.end()) {
                at += skipped;
                continue;
            }
            bytes = bytes.subspan(skipped);
            at += skipped;
            opened = true;
        }
        if (!piece.last && at + bytes.size() > end) {
            // The first FEND from end closes the last frame and is the next piece's.
            const std::size_t from = static_cast<std::size_t>(std::max(at, end) - at);
            const auto fend = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                        bytes.end(), decoding::kFend);
            if (fend != bytes.end()) {
                decoder.Feed(bytes.first(static_cast<std::size_t>(fend - bytes.begin()) + 1));
                piece.counters = decoder.EndFile();
                --piece.counters.bytes;  // that FEND is counted by the next piece
                return;
            }
        }
        decoder.Feed(bytes);
        at += bytes.size();
    }
    piece.counters = decoder.EndFile();
}

}  // namespace

decoding::FileResult DecodeInPieces(const std::string& path, OutputWriter& writer,
                                    decoding::Worker& worker, std::size_t pieceSize) {
    decoding::FileResult result;
    decoding::OwnedFile file = decoding::OpenForReading(path, result.error);
    if (!file) {
        return result;
    }
    result.opened = true;
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    SharedFile shared(file.get());
    std::error_code sizeError;
    const auto fileSize = std::filesystem::file_size(path, sizeError);
    const std::uint64_t stretches =
        sizeError ? 1 : std::max<std::uint64_t>(1, (fileSize + pieceSize - 1) / pieceSize);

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
        Piece& piece = *front.piece;
        writer.TakePiece(*piece.writer);
        result.counters += piece.counters;
        if (piece.error != 0 && result.error.empty()) {
            result.error = std::strerror(piece.error);
        }
        spare.push_back(std::move(front.piece));
    };
    for (std::uint64_t k = 0; k < stretches; ++k) {
        std::unique_ptr<Piece> piece;
        if (spare.empty()) {
            piece = std::make_unique<Piece>();
            piece->writer = writer.NewPiece();
        } else {
            piece = std::move(spare.back());
            spare.pop_back();
        }
        piece->stretch = k;
        piece->last = k + 1 == stretches;
        Piece* p = piece.get();
        inFlight.push_back({std::move(piece), worker.Submit([p, &shared, pieceSize] {
                                DecodePiece(*p, shared, pieceSize);
                            })});
        while (inFlight.size() >= maxInFlight) {
            takeFront();
        }
    }
    while (!inFlight.empty()) {
        takeFront();
    }
    return result;
}

}  // namespace veltara::cli

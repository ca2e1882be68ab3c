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

// Bytes read into without clearing them first: a piece's buffer is filled again and again.
class ByteBuffer {
  public:
    std::uint8_t* Data() { return data_.get(); }
    std::size_t Size() const { return size_; }
    std::span<const std::uint8_t> Bytes() const { return {data_.get(), size_}; }
    // Keeps the first min(size, Size()) bytes; what is beyond is not set.
    void Resize(std::size_t size) {
        if (size > capacity_) {
            // With room for the start of a frame on top of a block: fresh memory costs a page
            // fault per page, so a buffer is to keep its size from block to block.
            const std::size_t capacity = size + size / 4;
            auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
            std::copy_n(data_.get(), size_, bigger.get());
            data_ = std::move(bigger);
            capacity_ = capacity;
        }
        size_ = size;
    }
    void Assign(std::span<const std::uint8_t> bytes) {
        Resize(bytes.size());
        std::copy(bytes.begin(), bytes.end(), data_.get());
    }
    void Append(std::span<const std::uint8_t> bytes) {
        const std::size_t at = size_;
        Resize(size_ + bytes.size());
        std::copy(bytes.begin(), bytes.end(), data_.get() + at);
    }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

struct Piece {
    ByteBuffer bytes;
    bool closed = false;                  // ends with a FEND added to close its last frame
    std::unique_ptr<PieceWriter> writer;  // made once, emptied by TakePiece
    decoding::DecodeCounters counters;    // set by the job
};

// Runs on a worker thread; touches nothing but the piece.
void DecodePiece(Piece& piece) {
    decoding::CaptureDecoder decoder(*piece.writer, piece.writer->Hooks());
    decoder.BeginFile();
    decoder.Feed(piece.bytes.Bytes());
    piece.counters = decoder.EndFile();
    if (piece.closed) {
        --piece.counters.bytes;  // the added FEND is not the file's
    }
}

// The last FEND of bytes after its first byte (a piece's first byte is the FEND that opens
// it), or 0.
std::size_t LastFend(std::span<const std::uint8_t> bytes) {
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
        spare.push_back(std::move(front.piece));
    };
    const auto submit = [&](std::unique_ptr<Piece> piece) {
        if (!piece->writer) {
            piece->writer = writer.NewPiece();
        }
        Piece* p = piece.get();
        inFlight.push_back({std::move(piece), worker.Submit([p] { DecodePiece(*p); })});
        while (inFlight.size() >= maxInFlight ||
               (!inFlight.empty() && inFlight.front().decoded.wait_for(std::chrono::seconds(0)) ==
                                         std::future_status::ready)) {
            takeFront();
        }
    };
    const auto readInto = [&](ByteBuffer& bytes, std::size_t at) {
        bytes.Resize(at + pieceSize);
        const std::size_t n = std::fread(bytes.Data() + at, 1, pieceSize, file.get());
        bytes.Resize(at + n);
        if (n < pieceSize && std::ferror(file.get()) && result.error.empty()) {
            result.error = std::strerror(errno != 0 ? errno : EIO);
        }
        return n == pieceSize;
    };

    // The start of a frame that the last block cut, from its opening FEND on.
    ByteBuffer carry;
    bool more = true;
    while (more) {
        std::unique_ptr<Piece> piece;
        if (spare.empty()) {
            piece = std::make_unique<Piece>();
        } else {
            piece = std::move(spare.back());
            spare.pop_back();
        }
        piece->bytes.Assign(carry.Bytes());
        more = readInto(piece->bytes, carry.Size());
        piece->closed = false;
        if (!more) {
            carry.Resize(0);
            submit(std::move(piece));
            break;
        }
        const std::size_t cut = LastFend(piece->bytes.Bytes());
        if (cut == 0) {
            // One frame over the whole block: read on.
            carry.Assign(piece->bytes.Bytes());
            spare.push_back(std::move(piece));
            if (carry.Size() > 4 * pieceSize) {
                break;
            }
            continue;
        }
        carry.Assign(piece->bytes.Bytes().subspan(cut));
        piece->bytes.Resize(cut);
        piece->bytes.Append(std::span(&decoding::kFend, 1));
        piece->closed = true;
        submit(std::move(piece));
    }
    while (!inFlight.empty()) {
        takeFront();
    }
    if (carry.Size() > 0) {
        // A frame without end in sight: the rest of the file in one stream, so that memory
        // does not grow with it.
        decoding::CaptureDecoder decoder(writer, writer.Hooks());
        decoder.BeginFile();
        decoder.Feed(carry.Bytes());
        for (bool full = true; full;) {
            full = readInto(carry, 0);
            decoder.Feed(carry.Bytes());
        }
        result.counters += decoder.EndFile();
    }
    return result;
}

}  // namespace veltara::cli

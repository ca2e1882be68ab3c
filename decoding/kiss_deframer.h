// KISS framing, as a push parser.
//
// A capture is a plain byte stream. FEND (0xC0) delimits frames: every FEND ends the frame
// being read and opens the next, so two frames may share one FEND, and FEND FEND makes no
// frame. Bytes before the first FEND belong to no frame. Inside a frame FESC (0xDB) escapes
// the next byte: FESC TFEND (0xDC) stands for a data 0xC0 and FESC TFESC (0xDD) for a data
// 0xDB; a TFEND or TFESC without FESC is plain data. FESC followed by anything else is a
// protocol error that spoils the one frame it occurs in. Bytes after the last FEND are a
// frame cut off by the end of the stream and are not delivered.
//
// One fault spoils nothing: a FESC right before the closing FEND of a frame that is otherwise
// sound. Every byte of such a frame is intact, so it is delivered without the stray FESC and
// marked (escapeAtEnd). The FEND still closes it: the next frame starts after it as KISS reads
// it (a TFEND there makes it a frame of another port).
//
// Feed() accepts any chunks; where they split never changes the frames. The writing side is
// kiss_encoder.h.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELTARA_DEFRAMER_SSE2 1
#endif

namespace veltara::decoding {

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;

// Frame positions kept of a longer frame; the rest is counted but dropped.
inline constexpr std::size_t kMaxFramePositions = 512;

// The first FEND or FESC in [p, end), or end. Frames are short, so one pass that looks for
// both beats two memchr calls.
inline const std::uint8_t* FindFendOrFesc(const std::uint8_t* p, const std::uint8_t* end) {
#ifdef VELTARA_DEFRAMER_SSE2
    const __m128i fend = _mm_set1_epi8(static_cast<char>(kFend));
    const __m128i fesc = _mm_set1_epi8(static_cast<char>(kFesc));
    // Two blocks a step: one test and one branch per 32 bytes.
    while (end - p >= 32) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const auto m0 = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v0, fend), _mm_cmpeq_epi8(v0, fesc))));
        const auto m1 = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v1, fend), _mm_cmpeq_epi8(v1, fesc))));
        const unsigned mask = m0 | (m1 << 16);
        if (mask != 0) {
            return p + std::countr_zero(mask);
        }
        p += 32;
    }
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, fend), _mm_cmpeq_epi8(v, fesc)));
        if (mask != 0) {
            return p + std::countr_zero(static_cast<unsigned>(mask));
        }
        p += 16;
    }
#endif
    while (p < end && *p != kFend && *p != kFesc) {
        ++p;
    }
    return p;
}

struct KissFrame {
    std::uint64_t offset = 0;             // stream offset of the opening FEND
    std::uint64_t length = 0;             // unescaped bytes, command byte included
    std::span<const std::uint8_t> bytes;  // the first min(length, 512) of them (or of the
                                          // positions kept, see KeepUpTo); empty only
                                          // for a frame spoilt by an escape at its start;
                                          // valid during the callback only
    bool invalidEscape = false;
    bool escapeAtEnd = false;  // a stray FESC before the closing FEND was dropped
};

class KissDeframer {
  public:
    // Back to the start of a stream: a partial frame is dropped, offsets count from 0.
    void Reset() {
        const std::size_t keep = keep_;
        std::vector<std::uint8_t> rest = std::move(rest_);
        std::vector<std::uint8_t> whole = std::move(whole_);
        *this = KissDeframer{};
        keep_ = keep;
        rest_ = std::move(rest);
        whole_ = std::move(whole);
    }

    // Frames keep up to `positions` positions (at least kMaxFramePositions) from now on, Reset
    // included: for readers that store frames whole (the archive).
    void KeepUpTo(std::size_t positions) { keep_ = std::max(positions, kMaxFramePositions); }

    // True when the stream so far ends inside a frame that has content (a frame that the end
    // of the stream would cut off).
    bool HasPartialFrame() const { return started_ && (length_ > 0 || escape_); }
    // Whether the stream so far held a FEND at all.
    bool SawFend() const { return started_; }

    template <class OnFrame>
    void Feed(std::span<const std::uint8_t> chunk, OnFrame&& onFrame) {
        const std::uint8_t* p = chunk.data();
        const std::uint8_t* const end = p + chunk.size();
        const std::uint64_t chunkOffset = offset_;
        while (p < end) {
            if (!started_) {
                const auto* f = static_cast<const std::uint8_t*>(
                    std::memchr(p, kFend, static_cast<std::size_t>(end - p)));
                if (f == nullptr) {
                    break;
                }
                OpenFrame(f, chunk.data());
                p = f + 1;
                continue;
            }
            if (escape_) {
                escape_ = false;
                const std::uint8_t b = *p;
                if (b == kTfend) {
                    AppendByte(kFend);
                } else if (b == kTfesc) {
                    AppendByte(kFesc);
                } else if (b == kFend && !invalid_ && length_ > 0) {
                    escapeAtEnd_ = true;
                    EndFrame(onFrame);
                    OpenFrame(p, chunk.data());
                } else {
                    invalid_ = true;
                    if (b == kFend) {
                        EndFrame(onFrame);
                        OpenFrame(p, chunk.data());
                    } else {
                        AppendByte(b);
                    }
                }
                ++p;
                continue;
            }
            const std::uint8_t* stop = FindFendOrFesc(p, end);
            if (length_ == 0) {
                // Frames that lie whole in the chunk and hold no escape are handed over where
                // they stand, without a copy, and the state stays as OpenFrame left it: only
                // the offset of the frame that is open moves on.
                std::uint64_t opened = frameOffset_;
                while (stop != end && *stop == kFend) {
                    if (stop != p) {
                        HandOver(onFrame, opened, p, static_cast<std::size_t>(stop - p));
                    }
                    opened = chunkOffset + static_cast<std::uint64_t>(stop - chunk.data());
                    p = stop + 1;
                    stop = FindFendOrFesc(p, end);
                }
                frameOffset_ = opened;
            }
            Append(p, static_cast<std::size_t>(stop - p));
            if (stop == end) {
                p = end;
                break;
            }
            if (*stop == kFesc) {
                escape_ = true;
            } else {
                EndFrame(onFrame);
                OpenFrame(stop, chunk.data());
            }
            p = stop + 1;
        }
        offset_ += chunk.size();
    }

  private:
    void OpenFrame(const std::uint8_t* fendAt, const std::uint8_t* chunkStart) {
        rest_.clear();
        started_ = true;
        frameOffset_ = offset_ + static_cast<std::uint64_t>(fendAt - chunkStart);
        length_ = 0;
        invalid_ = false;
        escape_ = false;
        escapeAtEnd_ = false;
    }

    void Append(const std::uint8_t* src, std::size_t count) {
        if (length_ < kMaxFramePositions) {
            const std::size_t room = kMaxFramePositions - static_cast<std::size_t>(length_);
            std::memcpy(buffer_.data() + length_, src, std::min(room, count));
        }
        if (keep_ > kMaxFramePositions && length_ + count > kMaxFramePositions && length_ < keep_) {
            // Positions past the frame buffer, for a reader that keeps frames whole.
            const std::uint64_t from = std::max<std::uint64_t>(length_, kMaxFramePositions);
            const std::uint64_t until = std::min<std::uint64_t>(length_ + count, keep_);
            rest_.insert(rest_.end(), src + (from - length_), src + (until - length_));
        }
        length_ += count;
    }

    void AppendByte(std::uint8_t byte) {
        if (length_ < kMaxFramePositions) {
            buffer_[static_cast<std::size_t>(length_)] = byte;
            ++length_;
        } else {
            Append(&byte, 1);
        }
    }

    // A frame of `length` bytes without escapes, opened by the FEND at stream offset `opened`,
    // handed over where it lies in the chunk.
    template <class OnFrame>
    void HandOver(OnFrame& onFrame, std::uint64_t opened, const std::uint8_t* data,
                  std::size_t length) {
        KissFrame frame;
        frame.offset = opened;
        frame.length = length;
        frame.bytes = std::span<const std::uint8_t>(data, std::min(length, keep_));
        onFrame(static_cast<const KissFrame&>(frame));
    }

    template <class OnFrame>
    void EndFrame(OnFrame& onFrame) {
        if (rest_.empty()) {
            EndFrame(onFrame, buffer_.data());
            return;
        }
        whole_.assign(buffer_.begin(), buffer_.end());
        whole_.insert(whole_.end(), rest_.begin(), rest_.end());
        EndFrame(onFrame, whole_.data());
    }

    // The frame's bytes start at data: the frame buffer, or the chunk for a frame that was
    // not copied.
    template <class OnFrame>
    void EndFrame(OnFrame& onFrame, const std::uint8_t* data) {
        if (length_ == 0 && !invalid_) {
            return;
        }
        KissFrame frame;
        frame.offset = frameOffset_;
        frame.length = length_;
        frame.bytes = std::span<const std::uint8_t>(
            data, static_cast<std::size_t>(std::min<std::uint64_t>(length_, keep_)));
        frame.invalidEscape = invalid_;
        frame.escapeAtEnd = escapeAtEnd_;
        onFrame(static_cast<const KissFrame&>(frame));
    }

    std::array<std::uint8_t, kMaxFramePositions> buffer_{};
    std::size_t keep_ = kMaxFramePositions;
    std::vector<std::uint8_t> rest_;   // positions from kMaxFramePositions on, up to keep_
    std::vector<std::uint8_t> whole_;  // buffer_ and rest_ in one piece, for the callback
    std::uint64_t offset_ = 0;
    std::uint64_t frameOffset_ = 0;
    std::uint64_t length_ = 0;
    bool started_ = false;
    bool escape_ = false;
    bool invalid_ = false;
    bool escapeAtEnd_ = false;
};

}  // namespace veltara::decoding

/*
 * Reads a file ahead in fixed blocks on a one-thread worker, with one pending read per buffer
 * slot. Next hands the blocks out in file order; each stays valid until the next call, which
 * queues a new read into its slot.
 */
#include "decoding/block_reader.h"

#include <cassert>
#include <cerrno>

namespace veltara::decoding {

BlockReader::BlockReader(std::FILE* file, Buffers& buffers, Worker& worker)
    : file_(file), blocks_(buffers), worker_(worker) {
    // One thread runs the reads in the order submitted, which keeps the front future matched to
    // nextSlot_ and fileEnded_ unshared.
    assert(worker_.Threads() == 1);
    for (std::size_t slot = 0; slot < blocks_.size(); ++slot) {
        StartRead(slot);
    }
}

BlockReader::~BlockReader() {
    // Pending reads capture this, so each is waited on first.
    stop_ = true;
    for (auto& read : reads_) {
        read.wait();
    }
}

void BlockReader::StartRead(std::size_t slot) {
    reads_.push_back(worker_.Submit([this, slot] { return ReadInto(slot); }));
}

BlockReader::Read BlockReader::ReadInto(std::size_t slot) {
    Read read;
    if (fileEnded_ || stop_) {
        return read;
    }
    auto& block = blocks_[slot];
    errno = 0;
    read.size = std::fread(block.data(), 1, block.size(), file_);
    if (read.size < block.size()) {
        fileEnded_ = true;
        if (std::ferror(file_) != 0) {
            read.error = errno != 0 ? errno : EIO;
        }
    }
    return read;
}

std::span<const std::uint8_t> BlockReader::Next() {
    if (holding_) {
        holding_ = false;
        if (!ended_) {
            StartRead(heldSlot_);
        }
    }
    if (ended_ || reads_.empty()) {
        return {};
    }
    Read read;
    try {
        read = reads_.front().get();
    } catch (const std::future_error&) {
        read.error = EINTR;  // the worker closed before the read ran
    }
    reads_.pop_front();
    // Any short read, zero included, ends the stream; a partial block is still returned.
    if (read.size < blocks_[nextSlot_].size()) {
        ended_ = true;
        error_ = read.error;
    }
    if (read.size == 0) {
        return {};
    }
    heldSlot_ = nextSlot_;
    nextSlot_ = (nextSlot_ + 1) % blocks_.size();
    holding_ = true;
    return {blocks_[heldSlot_].data(), read.size};
}

}  // namespace veltara::decoding

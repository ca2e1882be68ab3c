#include "decoding/block_reader.h"

#include <cerrno>

namespace veltara::decoding {

BlockReader::BlockReader(std::FILE* file, Buffers& buffers)
    : file_(file), blockSize_(buffers.front().size()), blocks_(buffers), sizes_(buffers.size(), 0) {
    thread_ = std::thread([this] { Run(); });
}

BlockReader::~BlockReader() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BlockReader::Run() {
    const std::size_t count = blocks_.size();
    for (;;) {
        std::size_t slot = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || produced_ - released_ < count; });
            if (stop_) {
                break;
            }
            // The consumer never touches this slot until it is counted as produced.
            slot = static_cast<std::size_t>(produced_ % count);
        }
        errno = 0;
        const std::size_t got = std::fread(blocks_[slot].data(), 1, blockSize_, file_);
        const int error =
            got < blockSize_ && std::ferror(file_) != 0 ? (errno != 0 ? errno : EIO) : 0;
        {
            std::lock_guard lock(mutex_);
            sizes_[slot] = got;
            if (got > 0) {
                ++produced_;
            }
            if (got < blockSize_) {
                error_ = error;
                break;
            }
        }
        changed_.notify_all();
    }
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
}

std::span<const std::uint8_t> BlockReader::Next() {
    std::unique_lock lock(mutex_);
    if (holding_) {
        ++released_;
        holding_ = false;
        changed_.notify_all();
    }
    changed_.wait(lock, [this] { return produced_ > released_ || done_; });
    if (produced_ == released_) {
        return {};
    }
    holding_ = true;
    const auto slot = static_cast<std::size_t>(released_ % blocks_.size());
    return {blocks_[slot].data(), sizes_[slot]};
}

int BlockReader::Error() {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace veltara::decoding

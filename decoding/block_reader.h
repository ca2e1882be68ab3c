// Reads a file ahead of its consumer on a thread of its own, block by block, so that copying
// the bytes out of the operating system overlaps with decoding them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace veltara::decoding {

class BlockReader {
  public:
    // The buffers the blocks are read into. They belong to the caller, so that one set
    // serves file after file: fresh memory for every file of a load of hundreds would cost
    // more than reading them.
    using Buffers = std::vector<std::vector<std::uint8_t>>;
    static Buffers MakeBuffers(std::size_t blockSize = 1u << 20, std::size_t blockCount = 4) {
        return Buffers(blockCount, std::vector<std::uint8_t>(blockSize));
    }

    // The file must stay open and the buffers (at least one, all of one size) must stay alive
    // and untouched for the reader's life.
    BlockReader(std::FILE* file, Buffers& buffers);
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // The next block, valid until the next call; empty at the end of the file or after a
    // failed read.
    std::span<const std::uint8_t> Next();

    // The errno of a failed read, 0 when every read succeeded.
    int Error();

  private:
    void Run();

    std::FILE* file_;
    std::size_t blockSize_;
    Buffers& blocks_;
    std::vector<std::size_t> sizes_;
    std::uint64_t produced_ = 0;  // blocks filled
    std::uint64_t released_ = 0;  // blocks the consumer is done with
    bool holding_ = false;        // the consumer holds block number released_
    bool done_ = false;
    bool stop_ = false;
    int error_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace veltara::decoding

// Reads a file ahead of its consumer, block by block, on a worker's thread, so that copying the
// bytes out of the operating system overlaps with decoding them. The worker outlives the
// reader: one thread serves every file of a load.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <span>
#include <vector>

#include "decoding/worker.h"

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

    // The file must stay open, and the buffers (at least one, all of one size) alive and
    // untouched, for the reader's life. The worker must run one job at a time: the reads of
    // a file follow each other.
    BlockReader(std::FILE* file, Buffers& buffers, Worker& worker);
    // Waits for the reads still in flight.
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // The next block, valid until the next call; empty at the end of the file or after a
    // failed read.
    std::span<const std::uint8_t> Next();

    // The errno of a failed read, 0 when every read succeeded.
    int Error() const { return error_; }

  private:
    struct Read {
        std::size_t size = 0;
        int error = 0;
    };
    void StartRead(std::size_t slot);
    Read ReadInto(std::size_t slot);

    std::FILE* file_;  // owned by the caller; read only by the jobs
    Buffers& blocks_;  // owned by the caller; slot k is written by its read job until the
                       // job's future is taken, then read by the consumer until released
    Worker& worker_;   // owned by the caller
    std::deque<std::future<Read>> reads_;  // in file order, one per buffer that is being read
    std::size_t nextSlot_ = 0;             // the buffer the next read goes into
    std::size_t heldSlot_ = 0;
    bool holding_ = false;  // the consumer holds buffer heldSlot_
    bool ended_ = false;    // a read came back short: no more reads are started
    int error_ = 0;
    // Set by a read job that met the end of the file or an error, read by the later jobs,
    // which then leave the file alone; the jobs run one after another on the worker's thread.
    bool fileEnded_ = false;
    std::atomic<bool> stop_ = false;  // set by the destructor: queued reads return at once
};

}  // namespace veltara::decoding

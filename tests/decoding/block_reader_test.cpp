/*
 * Tests BlockReader, which hands out a file's bytes in blocks. The blocks come from a fixed set of
 * buffers made by MakeBuffers, and a shared Worker fills them. Next returns an empty block at the
 * end of the file or after a failed read, and Error then tells the two apart. The tests check that
 * every byte arrives in order for sizes around the block boundary. They also check that one worker
 * and one buffer set serve reader after reader, even when a reader is dropped mid-file, and that
 * an unreadable stream stops the blocks with a nonzero error.
 */
#include "decoding/block_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "decoding/owned_file.h"
#include "decoding/worker.h"

namespace veltara::decoding {
namespace {

using File = OwnedFile;

// An anonymous temporary file holding bytes 0, 1, 2, ... (mod 251), positioned at its start.
File FileOf(std::size_t size) {
    File file(std::tmpfile());
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 251);
    }
    // An empty file gets no write at all, so the size-zero case reads from a truly empty stream.
    if (size > 0) {
        std::fwrite(bytes.data(), 1, size, file.get());
    }
    // Writing leaves the position at the end; rewinding makes the reader start at byte 0.
    std::rewind(file.get());
    return file;
}

std::vector<std::uint8_t> ReadAll(BlockReader& reader, std::size_t blockSize) {
    std::vector<std::uint8_t> all;
    // Reads until the first empty block. A block may be shorter than blockSize, for example the
    // tail of the file, but never longer.
    for (auto block = reader.Next(); !block.empty(); block = reader.Next()) {
        EXPECT_LE(block.size(), blockSize);
        all.insert(all.end(), block.begin(), block.end());
    }
    // Once the end is reached, every later Next must keep returning an empty block.
    EXPECT_TRUE(reader.Next().empty()) << "a block after the end";
    return all;
}

// Seven-byte blocks keep the files small while still spanning many blocks.
constexpr std::size_t kBlock = 7;

class BlockReaderSizes : public testing::TestWithParam<std::size_t> {};

TEST_P(BlockReaderSizes, GivesTheWholeFileInOrderWhateverItsSize) {
    const std::size_t size = GetParam();
    Worker worker;
    // Three buffers of kBlock bytes. The largest size below needs far more blocks than that, so
    // the buffers must be recycled.
    auto buffers = BlockReader::MakeBuffers(kBlock, 3);
    const File file = FileOf(size);
    BlockReader reader(file.get(), buffers, worker);
    const auto all = ReadAll(reader, kBlock);
    ASSERT_EQ(all.size(), size);
    for (std::size_t i = 0; i < size; ++i) {
        ASSERT_EQ(all[i], i % 251) << "byte " << i;
    }
    EXPECT_EQ(reader.Error(), 0);
}

// Empty, shorter than a block, one block, a block and a byte, more blocks than buffers.
INSTANTIATE_TEST_SUITE_P(Sizes, BlockReaderSizes,
                         testing::Values(0, 1, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock,
                                         10 * kBlock + 5));

// The first reader is destroyed while the worker still has reads queued into the shared buffers.
// The later readers must each get exactly their own file's bytes, so no stale block from the first
// file may leak into them.
TEST(BlockReader, OneWorkerAndOneSetOfBuffersServeFileAfterFileEvenOneLeftHalfRead) {
    Worker worker;
    auto buffers = BlockReader::MakeBuffers(kBlock, 2);
    {
        const File first = FileOf(20 * kBlock);
        BlockReader reader(first.get(), buffers, worker);
        ASSERT_FALSE(reader.Next().empty());  // then dropped with reads still queued
    }
    for (const std::size_t size : {std::size_t{5}, 4 * kBlock + 3}) {
        const File file = FileOf(size);
        BlockReader reader(file.get(), buffers, worker);
        EXPECT_EQ(ReadAll(reader, kBlock).size(), size);
    }
}

TEST(BlockReader, AFailedReadEndsTheBlocksAndIsReported) {
    Worker worker;
    auto buffers = BlockReader::MakeBuffers(kBlock, 2);
    // A file opened for writing only cannot be read.
    File file(std::tmpfile());
    // Passing nullptr reopens the same stream in a new mode. release gives up ownership, because
    // the stream now belongs to freopen, and its result is wrapped again below.
    std::FILE* writeOnly = std::freopen(nullptr, "wb", file.release());
    if (writeOnly == nullptr) {
        GTEST_SKIP() << "this system cannot reopen a stream for writing only";
    }
    const File owned(writeOnly);
    BlockReader reader(owned.get(), buffers, worker);
    EXPECT_TRUE(reader.Next().empty());
    // Error stays 0 at a normal end (see the test above), so a nonzero value here shows that the
    // empty block came from the failed read.
    EXPECT_NE(reader.Error(), 0);
}

}  // namespace
}  // namespace veltara::decoding

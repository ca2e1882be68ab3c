// Output of the command-line tool: stdout, or a named file that appears whole or not at all.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace veltara::cli {

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // An empty path means stdout. A regular file (or a new one) is written beside itself
    // under a temporary name and renamed over the target by Commit(); anything else (a
    // device such as /dev/null, a pipe) is written directly.
    bool Open(const std::string& path, std::string& error);

    // Text appended to the buffer goes out once FlushIfFull finds enough of it.
    std::string& Buffer() { return buffer_; }
    void FlushIfFull() {
        if (buffer_.size() >= kFlushSize) {
            Flush();
        }
    }

    // Writes out what is buffered and hands it to the operating system (live output).
    void FlushNow();

    // Writes a large block at once, after what is buffered.
    void WriteBlock(std::string_view text);

    // Flushes, closes and (for a named regular file) renames into place.
    bool Commit(std::string& error);

  private:
    static constexpr std::size_t kFlushSize = 1u << 20;
    void Flush();
    void Discard();

    std::FILE* file_ = nullptr;
    bool ownsFile_ = false;
    bool failed_ = false;
    std::string target_;
    std::string temporary_;
    std::string buffer_;
};

}  // namespace veltara::cli

// Output of the command-line tool: stdout, or a named file that appears whole or not at all.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace veltara::cli {

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // An empty path means stdout. A symbolic link is followed: the file it names is the
    // target and the link stays. A regular file (or a new one) is written beside itself
    // under no name or a temporary one and put in place by Commit(), keeping the permissions
    // of the file it replaces; anything else (a device such as /dev/null, a pipe,
    // /dev/stdout and the other descriptors under /dev/fd) is written directly.
    bool Open(const std::string& path, std::string& error);

    // In place of a file: every flush hands the text to write, which returns false once the
    // text can go nowhere any more (a web client that went away); Failed() then says so.
    void OpenSink(std::function<bool(std::string_view)> write);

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

    // A write has failed (Commit says why); live output stops at the first.
    bool Failed() const { return writeError_ != 0; }

    // Flushes, closes and (for a named regular file) renames into place.
    bool Commit(std::string& error);

    // The output is not whole (an input failed midway): a named regular file is left as it
    // was and nothing more is written; true then. What goes to stdout, a device or a pipe is
    // out already: false, and the output goes on.
    bool Abandon();
    bool Abandoned() const { return abandoned_; }

  private:
    static constexpr std::size_t kFlushSize = 1u << 20;
    void Flush();
    void Discard();
    // Names the unnamed file beside the target (temporary_), or says why it could not.
    bool NameUnnamed(std::string& error);
    void RemoveTemporary();

    std::function<bool(std::string_view)> sink_;
    std::FILE* file_ = nullptr;
    bool ownsFile_ = false;
    bool unnamed_ = false;  // file_ has no name yet (see platform::OpenUnnamed)
    int writeError_ = 0;    // errno of the first failed write
    bool abandoned_ = false;
    std::string target_;
    std::string temporary_;
    std::string buffer_;
};

}  // namespace veltara::cli

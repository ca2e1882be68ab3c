// A file opened with std::fopen that closes itself, for the readers of capture files, export
// files and the archive's imports.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace veltara::decoding {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens path for reading its bytes. On failure returns null and sets error to why: the
// system's text, or "cannot be opened" when the system gives none.
inline OwnedFile OpenForReading(const std::string& path, std::string& error) {
    errno = 0;
    OwnedFile file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = errno != 0 ? std::strerror(errno) : "cannot be opened";
    }
    return file;
}

}  // namespace veltara::decoding

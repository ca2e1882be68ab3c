#include "cli/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace veltara::cli {

namespace fs = std::filesystem;

OutputFile::~OutputFile() {
    Discard();
}

bool OutputFile::Open(const std::string& path, std::string& error) {
    buffer_.reserve(kFlushSize + (64u << 10));
    if (path.empty()) {
        file_ = stdout;
        return true;
    }
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) {
            error = std::strerror(errno);
            return false;
        }
        ownsFile_ = true;
        return true;
    }
    // A temporary file in the target's own directory, so that the rename stays on one file
    // system and an older file of that name is kept until the new one is complete.
    std::random_device random;
    const fs::path target(path);
    for (int attempt = 0; attempt < 16 && file_ == nullptr; ++attempt) {
        fs::path temp = target;
        temp += ".tmp" + std::to_string(random() % 1000000u);
        file_ = std::fopen(temp.string().c_str(), "wbx");
        if (file_ != nullptr) {
            temporary_ = temp.string();
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (file_ == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    ownsFile_ = true;
    target_ = path;
    return true;
}

void OutputFile::WriteBlock(std::string_view text) {
    Flush();
    if (!text.empty() && file_ != nullptr &&
        std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        failed_ = true;
    }
}

void OutputFile::Flush() {
    if (!buffer_.empty() && file_ != nullptr &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
        failed_ = true;
    }
    buffer_.clear();
}

void OutputFile::FlushNow() {
    Flush();
    if (file_ != nullptr && std::fflush(file_) != 0) {
        failed_ = true;
    }
}

bool OutputFile::Commit(std::string& error) {
    Flush();
    if (file_ == nullptr) {
        error = "no output";
        return false;
    }
    bool ok = std::fflush(file_) == 0 && !failed_ && std::ferror(file_) == 0;
    if (!ok) {
        error = std::strerror(errno != 0 ? errno : EIO);
    }
    if (ownsFile_) {
        if (std::fclose(file_) != 0 && ok) {
            ok = false;
            error = std::strerror(errno);
        }
        file_ = nullptr;
        ownsFile_ = false;
    }
    if (!temporary_.empty()) {
        std::error_code ec;
        if (ok) {
            fs::rename(temporary_, target_, ec);
            if (ec) {
                ok = false;
                error = ec.message();
            }
        }
        if (!ok) {
            fs::remove(temporary_, ec);
        }
        temporary_.clear();
    }
    return ok;
}

void OutputFile::Discard() {
    if (ownsFile_ && file_ != nullptr) {
        std::fclose(file_);
    }
    file_ = nullptr;
    ownsFile_ = false;
    if (!temporary_.empty()) {
        std::error_code ec;
        fs::remove(temporary_, ec);
        temporary_.clear();
    }
}

}  // namespace veltara::cli

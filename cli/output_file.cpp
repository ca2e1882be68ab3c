#include "cli/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "cli/output_platform.h"
#include "cli/stop_signal.h"

namespace veltara::cli {

namespace fs = std::filesystem;

namespace {

// /dev/stdout, /dev/fd/N and /proc/self/fd/N lead through /proc to a descriptor the program
// was given. Whatever that descriptor is, it must be written, not replaced: renaming over the
// link would take /dev/stdout away from the system and leave the redirected file empty.
bool InProc(const fs::path& path) {
    std::error_code ec;
    const fs::path directory = fs::weakly_canonical(fs::absolute(path, ec).parent_path(), ec);
    const std::string text = directory.generic_string();
    return !ec && (text == "/proc" || text.starts_with("/proc/"));
}

struct Target {
    fs::path path;        // the file that is written or replaced
    bool direct = false;  // written in place, not replaced
};

Target ResolveTarget(const std::string& given) {
    Target target{given};
    // At most as many links as the system follows itself (Linux: 40).
    for (int hops = 0; hops < 40; ++hops) {
        if (InProc(target.path)) {
            target.direct = true;
            return target;
        }
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target.path, ec))) {
            break;
        }
        const fs::path link = fs::read_symlink(target.path, ec);
        if (ec) {
            break;
        }
        target.path = link.is_absolute() ? link : target.path.parent_path() / link;
    }
    std::error_code ec;
    const auto status = fs::status(target.path, ec);
    target.direct = fs::exists(status) && !fs::is_regular_file(status);
    return target;
}

std::string TemporaryName(const fs::path& target, std::random_device& random) {
    fs::path temp = target;
    temp += ".tmp" + std::to_string(random() % 1000000u);
    return temp.string();
}

}  // namespace

OutputFile::~OutputFile() {
    Discard();
}

bool OutputFile::Open(const std::string& path, std::string& error) {
    buffer_.reserve(kFlushSize + (64u << 10));
    if (path.empty()) {
        file_ = stdout;
        return true;
    }
    const Target target = ResolveTarget(path);
    if (target.direct) {
        // Appending: a descriptor the shell opened for appending is not cut short, and for
        // devices and pipes the mode makes no difference.
        file_ = std::fopen(target.path.string().c_str(), "ab");
        if (file_ == nullptr) {
            error = std::strerror(errno);
            return false;
        }
        ownsFile_ = true;
        return true;
    }
    // In the target's own directory, so that the rename stays on one file system and an older
    // file of that name is kept until the new one is complete.
    file_ = platform::OpenUnnamed(target.path.parent_path().string());
    unnamed_ = file_ != nullptr;
    std::random_device random;
    for (int attempt = 0; attempt < 16 && file_ == nullptr; ++attempt) {
        const std::string temp = TemporaryName(target.path, random);
        file_ = std::fopen(temp.c_str(), "wbx");
        if (file_ != nullptr) {
            temporary_ = temp;
            RemoveOnTermination(temp);
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (file_ == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    ownsFile_ = true;
    target_ = target.path.string();
    std::error_code ec;
    if (fs::is_regular_file(target.path, ec)) {
        platform::CopyMode(target_, file_);
    }
    return true;
}

void OutputFile::OpenSink(std::function<bool(std::string_view)> write) {
    buffer_.reserve(kFlushSize + (64u << 10));
    sink_ = std::move(write);
}

void OutputFile::WriteBlock(std::string_view text) {
    Flush();
    if (sink_) {
        if (!text.empty() && writeError_ == 0 && !sink_(text)) {
            writeError_ = EPIPE;
        }
        return;
    }
    if (!text.empty() && file_ != nullptr &&
        std::fwrite(text.data(), 1, text.size(), file_) != text.size() && writeError_ == 0) {
        writeError_ = errno != 0 ? errno : EIO;
    }
}

void OutputFile::Flush() {
    if (sink_) {
        if (!buffer_.empty() && writeError_ == 0 && !sink_(buffer_)) {
            writeError_ = EPIPE;
        }
        buffer_.clear();
        return;
    }
    if (!buffer_.empty() && file_ != nullptr &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size() &&
        writeError_ == 0) {
        writeError_ = errno != 0 ? errno : EIO;
    }
    buffer_.clear();
}

void OutputFile::FlushNow() {
    Flush();
    if (sink_) {
        return;
    }
    if (file_ != nullptr && std::fflush(file_) != 0 && writeError_ == 0) {
        writeError_ = errno != 0 ? errno : EIO;
    }
}

bool OutputFile::NameUnnamed(std::string& error) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temp = TemporaryName(target_, random);
        if (platform::LinkUnnamed(file_, temp)) {
            // From here to the rename a signal must not leave the name behind.
            RemoveOnTermination(temp);
            temporary_ = temp;
            unnamed_ = false;
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    error = std::strerror(errno);
    return false;
}

bool OutputFile::Commit(std::string& error) {
    Flush();
    if (sink_) {
        if (writeError_ != 0) {
            error = std::strerror(writeError_);
        }
        return writeError_ == 0;
    }
    if (file_ == nullptr) {
        error = "no output";
        return false;
    }
    errno = 0;
    bool ok = writeError_ == 0 && std::fflush(file_) == 0 && std::ferror(file_) == 0;
    if (!ok) {
        error = std::strerror(writeError_ != 0 ? writeError_ : errno != 0 ? errno : EIO);
    }
    if (ok && unnamed_) {
        ok = NameUnnamed(error);
    }
    if (ownsFile_) {
        if (std::fclose(file_) != 0 && ok) {
            ok = false;
            error = std::strerror(errno);
        }
        file_ = nullptr;
        ownsFile_ = false;
        unnamed_ = false;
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
        if (ok) {
            temporary_.clear();
            KeepOnTermination();
        } else {
            RemoveTemporary();
        }
    }
    return ok;
}

bool OutputFile::Abandon() {
    if (target_.empty()) {
        return false;  // stdout, a device or a pipe
    }
    buffer_.clear();
    Discard();
    abandoned_ = true;
    return true;
}

void OutputFile::RemoveTemporary() {
    std::error_code ec;
    fs::remove(temporary_, ec);
    temporary_.clear();
    KeepOnTermination();
}

void OutputFile::Discard() {
    if (ownsFile_ && file_ != nullptr) {
        std::fclose(file_);
    }
    file_ = nullptr;
    ownsFile_ = false;
    unnamed_ = false;
    if (!temporary_.empty()) {
        RemoveTemporary();
    }
}

}  // namespace veltara::cli

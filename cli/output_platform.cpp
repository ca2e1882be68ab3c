#include "cli/output_platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#define VELTARA_POSIX 1
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace veltara::cli::platform {

namespace {

// What a signal handler may reach: it can call no function that allocates or locks, so the
// path waits in a fixed buffer. The one piece of process-wide state of the tool; it exists
// because signals are process-wide.
constexpr std::size_t kPathMax = 4096;
char removeOnSignal[kPathMax];
std::atomic<bool> armed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

#ifdef VELTARA_POSIX
void RemoveAndEnd(int signal) {
    if (armed.load()) {
        unlink(removeOnSignal);
    }
    // SA_RESETHAND put the default action back: the program ends as the signal would have
    // ended it, and the shell sees which signal that was.
    raise(signal);
}

void InstallHandlers() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
            continue;  // nohup and friends asked for the signal to be ignored
        }
        struct sigaction action {};
        action.sa_handler = RemoveAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
        sigaction(signal, &action, nullptr);
    }
}
#else
extern "C" void RemoveAndEnd(int signal) {
    if (armed.load()) {
        std::remove(removeOnSignal);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void InstallHandlers() {
    for (const int signal : {SIGINT, SIGTERM}) {
        const auto old = std::signal(signal, RemoveAndEnd);
        if (old == SIG_IGN) {
            std::signal(signal, SIG_IGN);
        }
    }
}
#endif

}  // namespace

std::FILE* OpenUnnamed(const std::string& directory) {
#if defined(VELTARA_POSIX) && defined(O_TMPFILE)
    // LinkUnnamed names the file through /proc; without it the file could never be named.
    if (access("/proc/self/fd", X_OK) != 0) {
        return nullptr;
    }
    const int fd =
        open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;  // a file system without unnamed files: the caller names one
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
    }
    return file;
#else
    (void)directory;
    return nullptr;
#endif
}

bool LinkUnnamed(std::FILE* file, const std::string& path) {
#if defined(VELTARA_POSIX) && defined(O_TMPFILE)
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fileno(file));
    return linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
#else
    (void)file;
    (void)path;
    errno = ENOSYS;
    return false;
#endif
}

void CopyMode(const std::string& from, std::FILE* to) {
#ifdef VELTARA_POSIX
    struct stat old {};
    struct stat now {};
    const int fd = fileno(to);
    if (stat(from.c_str(), &old) != 0 || fstat(fd, &now) != 0) {
        return;
    }
    // Owner first: a change of owner may clear the set-id bits that the mode then restores.
    // Only root may give a file away; for anybody else the file stays theirs, as a copy would.
    if ((old.st_uid != now.st_uid || old.st_gid != now.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not allowed: the new file stays the writer's.
    }
    fchmod(fd, old.st_mode & 07777);
#else
    (void)from;
    (void)to;
#endif
}

void RemoveOnTermination(const std::string& path) {
    armed.store(false);
    if (path.size() >= kPathMax) {
        return;
    }
    std::memcpy(removeOnSignal, path.c_str(), path.size() + 1);
    InstallHandlers();
    armed.store(true);
}

void KeepOnTermination() {
    armed.store(false);
}

}  // namespace veltara::cli::platform

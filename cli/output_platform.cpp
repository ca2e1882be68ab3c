#include "cli/output_platform.h"

#include <cerrno>

#if defined(__unix__) || defined(__APPLE__)
#define VELTARA_POSIX 1
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace veltara::cli::platform {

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

}  // namespace veltara::cli::platform

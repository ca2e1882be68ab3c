// Permission tests mean nothing to root, who writes into read-only directories anyway, and
// containers often run the tests as root: there the check runs in a child process that has
// given up its privileges.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <functional>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace veltara::testing {

// Windows keeps directories writable whatever their read-only flag says.
#ifdef Q_OS_UNIX
inline constexpr bool kReadOnlyDirectories = true;
#else
inline constexpr bool kReadOnlyDirectories = false;
#endif

// Makes dir read-only for everybody but keeps it searchable, so that an unprivileged child can
// still read the files in it.
inline bool MakeReadOnly(const QString& dir) {
    return QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther);
}

// Lets anybody write the file itself: only its read-only directory stands in the way, so a
// writer that overwrote files in place instead of replacing them would get through.
inline bool MakeWritableByAll(const QString& file) {
    return QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                           QFileDevice::ReadOther | QFileDevice::WriteOther);
}

inline void MakeWritable(const QString& dir) {
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                   QFileDevice::ExeOther);
}

// Runs body as user "nobody" when the test runs as root, else in place. True when body
// returned true.
inline bool RunUnprivileged(const std::function<bool()>& body) {
#ifdef Q_OS_UNIX
    if (geteuid() != 0) {
        return body();
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            std::fprintf(stderr, "could not drop privileges\n");
            _exit(2);
        }
        const bool ok = body();
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
    return body();
#endif
}

}  // namespace veltara::testing

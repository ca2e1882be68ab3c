// Permission tests mean nothing to root, who writes into read-only directories anyway, and
// containers often run the tests as root: there the check runs in a child process that has
// given up its privileges.
#pragma once

#include <cstdio>
#include <functional>

#if defined(__unix__) || defined(__APPLE__)
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace veltara::testing {

// Runs body as user "nobody" when the test runs as root, else in place. True when body
// returned true.
inline bool RunUnprivileged(const std::function<bool()>& body) {
#if defined(__unix__) || defined(__APPLE__)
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

#include "cli/stop_signal.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#define VELTARA_POSIX 1
#include <unistd.h>
#endif

namespace veltara::cli {

namespace {

// A signal handler can call no function that allocates or locks, so the path waits in a fixed
// buffer, and it reaches only variables of static storage.
constexpr std::size_t kPathMax = 4096;
char removeOnSignal[kPathMax];
std::atomic<bool> armed{false};
std::atomic<bool> catchStop{false};
volatile std::sig_atomic_t stopRequested = 0;
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

bool IsStopSignal(int signal) {
    return signal == SIGINT || signal == SIGTERM;
}

#ifdef VELTARA_POSIX
void SetAction(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // NODEFER: the signal raised again from the handler, with the default action back, ends
    // the program at once.
    action.sa_flags = static_cast<int>(SA_NODEFER);
    sigaction(signal, &action, nullptr);
}

bool Ignored(int signal) {
    struct sigaction old {};
    return sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN;
}
#else
void SetAction(int signal, void (*handler)(int)) {
    std::signal(signal, handler);
}

bool Ignored(int signal) {
    const auto old = std::signal(signal, SIG_DFL);
    std::signal(signal, old);
    return old == SIG_IGN;
}
#endif

extern "C" void OnSignal(int signal) {
    if (catchStop.load() && IsStopSignal(signal)) {
        stopRequested = 1;
#ifndef VELTARA_POSIX
        std::signal(signal, OnSignal);  // the plain handler is reset by each delivery
#endif
        return;
    }
    if (armed.load()) {
#ifdef VELTARA_POSIX
        unlink(removeOnSignal);
#else
        std::remove(removeOnSignal);
#endif
    }
    // The program ends as the signal would have ended it, and the shell sees which signal
    // that was.
    SetAction(signal, SIG_DFL);
    std::raise(signal);
}

void InstallRemovalHandlers() {
    for (const int signal : {SIGINT, SIGTERM,
#ifdef SIGHUP
                             SIGHUP
#endif
         }) {
        // nohup and friends asked for the signal to be ignored; a stop signal already has
        // the handler.
        if (!Ignored(signal) && !(catchStop.load() && IsStopSignal(signal))) {
            SetAction(signal, OnSignal);
        }
    }
}

}  // namespace

void RemoveOnTermination(const std::string& path) {
    armed.store(false);
    if (path.size() >= kPathMax) {
        return;
    }
    std::memcpy(removeOnSignal, path.c_str(), path.size() + 1);
    InstallRemovalHandlers();
    armed.store(true);
}

void KeepOnTermination() {
    armed.store(false);
}

void CatchStopSignals() {
    catchStop.store(true);
    SetAction(SIGINT, OnSignal);
    SetAction(SIGTERM, OnSignal);
#ifdef VELTARA_POSIX
    // A stop signal that was held back (blocked by whoever started the tool) is a stop request
    // too: it arrives now, at the handler.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
#endif
}

bool StopRequested() {
    return stopRequested != 0;
}

}  // namespace veltara::cli

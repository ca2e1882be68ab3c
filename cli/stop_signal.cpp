#include "cli/stop_signal.h"

#include <csignal>

namespace veltara::cli {

namespace {

// A signal handler can only reach a variable of static storage; this is the one such flag.
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void OnStopSignal(int) {
    stopRequested = 1;
}

}  // namespace

void CatchStopSignals() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

bool StopRequested() {
    return stopRequested != 0;
}

}  // namespace veltara::cli

// What SIGINT, SIGTERM and SIGHUP do to the tool. Signals are process-wide, so this is the one
// place that holds process-wide state: the file to remove when a signal ends the program and
// the request to stop of the commands that run until stopped.
#pragma once

#include <string>

namespace veltara::cli {

// Until KeepOnTermination, SIGINT, SIGTERM and SIGHUP remove the file at path before they end
// the program as they would have (a signal that was ignored stays ignored). One path at a time.
void RemoveOnTermination(const std::string& path);
void KeepOnTermination();

// After this, SIGINT and SIGTERM no longer end the process but make StopRequested() true; one
// that was blocked and pending counts as well.
void CatchStopSignals();
bool StopRequested();

}  // namespace veltara::cli

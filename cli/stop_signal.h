// SIGINT and SIGTERM as a request to stop, polled by the commands that run until stopped.
#pragma once

namespace veltara::cli {

// After this, SIGINT and SIGTERM no longer end the process but make StopRequested() true.
void CatchStopSignals();
bool StopRequested();

}  // namespace veltara::cli

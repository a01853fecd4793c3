#pragma once
// The tool's exit statuses; scripts rely on them, so they never change.

namespace qx::cli {

enum class ExitStatus : int {
    Done = 0,
    DeviceFailed = 1,  // a device command failed, or the page read back differs from what was written
    Usage = 2,         // a bad option, argument or scenario, or no way to reach devices
    NoDevice = 3,      // no such device, or none found
};

// The process status of a run whose output (standard output, or the trace)
// could not be written, given the status it had: 1 whatever the command and
// wherever the write failed, as what the run did was not all told; a stop
// alone keeps its own (128 + the signal).
inline int StatusAfterOutputError(int status) { return status >= 128 ? status : static_cast<int>(ExitStatus::DeviceFailed); }

}  // namespace qx::cli

#pragma once
// The tool's exit statuses; scripts rely on them, so they never change.

namespace qx::cli {

enum class ExitStatus : int {
    Done = 0,
    DeviceFailed = 1,  // a device command failed, or the page read back differs from what was written
    Usage = 2,         // a bad option, argument or scenario, or no way to reach devices
    NoDevice = 3,      // no such device, or none found
};

}  // namespace qx::cli

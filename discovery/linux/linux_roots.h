#pragma once
// Where Linux discovery looks. The defaults are the system's own; tests point
// them at trees they build.

#include <string>

namespace qx::discovery::sysfs {

struct LinuxRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";
    std::string mountInfo = "/proc/self/mountinfo";
    // Under /run/lock, which holds lock files on every current distribution
    // and is created when missing (a bare initramfs has none).
    std::string lockFile = "/run/lock/qxbridge.lock";
    std::string swaps = "/proc/swaps";
};

}  // namespace qx::discovery::sysfs

#pragma once
// Where Linux discovery looks, and where a run keeps its lock. The defaults
// are the system's own; tests point them at trees they build.

#include <chrono>
#include <string>

namespace qx::discovery::sysfs {

struct LinuxRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";
    std::string mountInfo = "/proc/self/mountinfo";
    // A directory of the tool's own under /run, made by root when missing:
    // /run/lock is writable by every user, who could hold or plant a lock
    // there (RunLock).
    std::string lockDirectory = "/run/qxbridge";
    // Long enough for another run's discovery and write to end, short
    // enough that a run stuck elsewhere costs this one little.
    std::chrono::milliseconds lockWait = std::chrono::seconds(30);
    std::string swaps = "/proc/swaps";
    // Where the nodes of `dev` lie in the file system: `dev` itself, but for
    // a simulated machine that shows its nodes as /dev while they lie in a
    // scratch directory of its own.
    std::string devFiles = "/dev";
    // The kernel command line, where usb-storage's quirks may stand.
    std::string commandLine = "/proc/cmdline";
};

}  // namespace qx::discovery::sysfs

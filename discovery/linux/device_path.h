#pragma once
// DEVICE as a path on Linux: any name of a device in the file system
// (/dev/sdb, /dev/sdb1, /dev/sg2, /dev/disk/by-id/..., /dev/disk/by-path/...,
// a symbolic link, a ../ form, a path relative to the working directory)
// means the SCSI device whose node it leads to. The path is resolved with
// stat to a device number, which is matched against sysfs; no command goes
// to any device. Names are the file system's: compared as it compares them,
// case and all, so /DEV/SDB is no name of sdb.

#include <optional>
#include <string>

#include "discovery/linux/linux_roots.h"
#include "platform/linux/sg_device_calls.h"

namespace qx::discovery::sysfs {

struct ResolvedDeviceName {
    // What the device choice then matches: the SCSI device's own node under
    // `roots.dev` (its block device, "<dev>/sdb", for a disk or one of its
    // partitions; "<dev>/sg2" for an sg node), or the name unchanged when it
    // is no path and no node of /dev (a list index, a serial, an instance ID).
    std::string name;
    // Set when the name is a path that leads to no SCSI device's node: why,
    // in words ("No such file or directory", "it is no device node", ...).
    std::optional<std::string> problem;
};

// A word without '/' is tried as a node of /dev first ("sdb", "sg2"). Where
// `roots.dev` is not /dev (a simulated machine's tree), a path under /dev is
// read under `roots.dev` instead.
ResolvedDeviceName ResolveDeviceName(const std::string& name, const LinuxRoots& roots,
                                     platform::linux_sg::SgDeviceCalls& calls);

}  // namespace qx::discovery::sysfs

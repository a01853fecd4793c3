#pragma once
// The names a device found on Linux goes by as DEVICE beyond its path,
// instance ID and serial: its block devices and their partitions, each as
// its node under the tree's /dev ("/dev/sdb"); a DEVICE that is another path
// or a bare node name is first resolved to that form (device_path.h). Read
// from sysfs alone, so a run that names its device can tell which SCSI
// devices the name may mean before it sends anything.

#include <string>
#include <vector>

#include "discovery/linux/linux_discovery.h"
#include "discovery/linux/sysfs_devices.h"

namespace qx::discovery::sysfs {

// The names of a listed device's block devices and partitions.
std::vector<std::string> VolumeNames(const LinuxDevice& device, const std::string& devRoot);

// Whether `name` may mean the entry discovery makes of the SCSI device
// `facts` reached at `sgPath`: its node, its USB device's instance ID or
// serial, its block device or one of its partitions.
bool MayName(const ScsiDeviceFacts& facts, const std::string& sgPath, const std::string& devRoot,
             const std::string& name);

}  // namespace qx::discovery::sysfs

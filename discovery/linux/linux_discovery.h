#pragma once
// Discovery on Linux: the SCSI devices that sysfs shows behind a USB
// mass-storage interface (usb-storage or uas) become the same device table
// that the Windows passes build, through the same identification, vendor
// mode, port probe and port mapping. DevicePath is the device's /dev/sg node;
// ParentId the USB device's instance ID in its Windows form; the block
// devices stand where Windows shows drive letters.
//
// Devices that are not behind such an interface (SATA, SAS, NVMe, virtio,
// other USB drivers) are never sent a command. The whole run holds the lock
// file of `LinuxRoots`.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/device_entry.h"
#include "discovery/device_list_line.h"
#include "discovery/linux/linux_roots.h"

namespace qx::discovery::sysfs {

using device::CopyTextField;
using device::DevicePathSize;
using device::MaxDevices;
using device::ParentIdSize;
using device::TDeviceEntry;

struct PartitionDevice {
    std::string name;                      // "sdb1"
    std::vector<std::string> mountPoints;
};

struct BlockDevice {
    std::string name;                      // "sdb", "sr0"
    std::vector<std::string> mountPoints;  // of the whole device
    std::vector<PartitionDevice> partitions;
};

// What Linux knows of one entry beyond the entry itself.
struct LinuxDevice {
    DeviceKind kind = DeviceKind::Disk;  // as the list line marks it: by the interface driver and peripheral type
    std::string scsiAddress;                   // "host:channel:target:lun" of the DevicePath node
    // Block devices per bridge port: a disk's own on port 0; an optical
    // bridge's CD-ROM units each on the port that the port mapping chose.
    std::array<std::vector<BlockDevice>, 2> ports;
};

struct LinuxDeviceTable {
    std::vector<TDeviceEntry> entries = std::vector<TDeviceEntry>(MaxDevices);
    int count = 0;
    std::vector<LinuxDevice> devices;  // one per valid entry, in table order
};

// Runs discovery on the trees of `roots`. `tell` hears, as they arise, what
// a user should know: no sysfs, no sg nodes, a node missing from /dev, a
// lock that is busy or cannot be had.
// With `name`, only the SCSI devices it may mean (MayName) go through the
// passes, and the table holds what a whole run makes of them.
LinuxDeviceTable DiscoverLinuxDevices(const LinuxRoots& roots, const std::function<void(const std::string&)>& tell,
                                      const std::optional<std::string>& name = std::nullopt);

// The drive part of the list line: the block device names, port 0's first,
// each followed by a blank ("sdb ").
std::string BlockPart(const LinuxDevice& device);

// The list line of an entry found on Linux.
std::string LinuxListLine(const TDeviceEntry& entry, const LinuxDevice& device);

}  // namespace qx::discovery::sysfs

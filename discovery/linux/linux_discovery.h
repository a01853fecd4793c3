#pragma once
// Discovery on Linux: the SCSI devices that sysfs shows behind a USB
// mass-storage interface (usb-storage or uas) become the same device table
// that the Windows passes build, through the same identification, vendor
// mode, port probe and port mapping. DevicePath is the device's /dev/sg node;
// ParentId the USB device's instance ID in its Windows form; the block
// devices stand where Windows shows drive letters.
//
// Devices that are not behind such an interface (SATA, SAS, NVMe, virtio,
// other USB drivers) are never sent a command. The caller holds the run's
// lock (RunLock) around discovery and every command after it.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/device_entry.h"
#include "discovery/device_list_line.h"
#include "discovery/linux/linux_roots.h"
#include "platform/linux/sg_node_identity.h"

namespace qx::discovery::sysfs {

using device::CopyTextField;
using device::DevicePathSize;
using device::MaxDevices;
using device::ParentIdSize;
using device::TDeviceEntry;

// A device that is mounted, held or swap is in use: mountinfo shows only the
// top of a stack (a LUKS, LVM or md volume, a btrfs volume under 0:NN), so
// what stands on a disk is read from its holders too.
struct PartitionDevice {
    std::string name;                      // "sdb1"
    std::vector<std::string> mountPoints;
    std::vector<std::string> holders;      // the devices stacked on it: "dm-0", "md127"
    bool swap = false;
};

struct BlockDevice {
    std::string name;                      // "sdb", "sr0"
    std::vector<std::string> mountPoints;  // of the whole device
    std::vector<PartitionDevice> partitions;
    std::vector<std::string> holders;
    bool swap = false;
};

// What Linux knows of one entry beyond the entry itself.
struct LinuxDevice {
    DeviceKind kind = DeviceKind::Disk;  // as the list line marks it: by the interface driver and peripheral type
    std::string scsiAddress;                   // "host:channel:target:lun" of the DevicePath node
    std::string instanceId;                    // the USB device's, as UsbInstanceId forms it (enclosures too)
    // Block devices per bridge port: a disk's own on port 0; an optical
    // bridge's CD-ROM units each on the port that the port mapping chose.
    std::array<std::vector<BlockDevice>, 2> ports;
    bool optical = false;  // listed by the optical pass: a bridge's CD-ROM interface, whatever the line marks
    std::string usbPort = {};  // the USB device's bus and port path, as sysfs names it ("2-1.3")
    std::string interfacePath = {};  // the sysfs directory of its USB mass-storage interface
};

struct LinuxDeviceTable {
    std::vector<TDeviceEntry> entries = std::vector<TDeviceEntry>(MaxDevices);
    int count = 0;
    std::vector<LinuxDevice> devices;  // one per valid entry, in table order
};

// Runs discovery on the trees of `roots`. `tell` hears, as they arise, what
// a user should know: no sysfs, no sg nodes, a node missing from /dev.
// `channel`, the channel that commands go through, learns what every node
// the passes may send to leads to, before anything is sent. With `name`, only
// the SCSI devices it may mean (MayName) go through the passes, and the table
// holds what a whole run makes of them.
LinuxDeviceTable DiscoverLinuxDevices(const LinuxRoots& roots, const std::function<void(const std::string&)>& tell,
                                      platform::linux_sg::SgNodeExpectations& channel,
                                      const std::optional<std::string>& name = std::nullopt);

// The drive part of the list line: the block device names, port 0's first,
// each followed by a blank ("sdb ").
std::string BlockPart(const LinuxDevice& device);

// The list line of an entry found on Linux.
std::string LinuxListLine(const TDeviceEntry& entry, const LinuxDevice& device);

// Why the device is in use, one reason per use, port 0's block devices
// first, each disk before its partitions: "sdb1 mounted at /media/data",
// "sdb2 held by dm-0", "sdb3 used as swap". Empty: nothing uses it.
std::vector<std::string> InUseReasons(const LinuxDevice& device);

}  // namespace qx::discovery::sysfs

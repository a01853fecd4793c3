#include "cli/linux/linux_devices.h"

#include <fcntl.h>

#include <cerrno>
#include <map>

#include "cli/linux/block_devices_json.h"
#include "discovery/linux/device_names.h"
#include "discovery/linux/host_facts_reader.h"
#include "discovery/linux/linux_discovery.h"

namespace qx::cli {
namespace {

// The kernel's own answer: an exclusive open fails with EBUSY while anything
// holds the block device, a file system whose mount shows under another
// device number (btrfs, ZFS), one mounted in another namespace, or a holder
// sysfs does not list. Opened read-only without waiting and closed at once.
bool HeldExclusively(platform::linux_sg::SgDeviceCalls& calls, const std::string& path) {
    int error = 0;
    const int fd = calls.Open(path.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC, error);
    if (fd >= 0) {
        calls.Close(fd);
        return false;
    }
    return error == EBUSY;
}

template <typename Device>
bool NamedInUse(const Device& device) {
    return !device.mountPoints.empty() || !device.holders.empty() || device.swap;
}

// The block devices held though nothing else names them in use. A disk is
// held while one of its partitions is, so it is asked only when none is.
void AddExclusiveHolds(const discovery::sysfs::LinuxDevice& device, const std::string& devRoot,
                       platform::linux_sg::SgDeviceCalls& calls, std::vector<std::string>& inUse) {
    const std::string reason = " held open exclusively by the system";
    for (const auto& port : device.ports) {
        for (const discovery::sysfs::BlockDevice& block : port) {
            bool partitionUsed = false;
            for (const discovery::sysfs::PartitionDevice& partition : block.partitions) {
                if (NamedInUse(partition)) {
                    partitionUsed = true;
                } else if (HeldExclusively(calls, devRoot + "/" + partition.name)) {
                    inUse.push_back(partition.name + reason);
                    partitionUsed = true;
                }
            }
            if (!partitionUsed && !NamedInUse(block) && HeldExclusively(calls, devRoot + "/" + block.name)) {
                inUse.push_back(block.name + reason);
            }
        }
    }
}

}  // namespace

void DiscoverLinuxDevices(DeviceTable& devices, const discovery::sysfs::LinuxRoots& roots,
                          const std::optional<std::string>& name, bool beforeWrite,
                          const std::function<void(const std::string&)>& tell,
                          platform::linux_sg::SgNodeExpectations& channel, platform::linux_sg::SgDeviceCalls& calls) {
    const discovery::sysfs::LinuxDeviceTable found =
        discovery::sysfs::DiscoverLinuxDevices(roots, tell, channel, name);
    std::vector<ListedDevice> listed;
    // A bridge's disk, CD-ROM and enclosure entries share its interface: its
    // host facts are read once.
    std::map<std::string, discovery::host::HostFacts> hostFacts;
    auto hostOf = [&](const std::string& interfacePath) {
        auto it = hostFacts.find(interfacePath);
        if (it == hostFacts.end()) {
            it = hostFacts.emplace(interfacePath, discovery::sysfs::ReadHostFacts(roots, interfacePath)).first;
        }
        return it->second;
    };
    for (int index = 0; index < found.count; ++index) {
        const discovery::sysfs::LinuxDevice& device = found.devices[static_cast<std::size_t>(index)];
        std::vector<std::string> inUse = discovery::sysfs::InUseReasons(device);
        if (beforeWrite) AddExclusiveHolds(device, roots.dev, calls, inUse);
        nlohmann::json extra = {{"block_devices", BlockDevicesJson(device, roots.dev)},
                                {"scsi_address", device.scsiAddress},
                                {"in_use", !inUse.empty()},
                                {"in_use_reasons", inUse}};
        listed.push_back({discovery::sysfs::LinuxListLine(found.entries[static_cast<std::size_t>(index)], device),
                          device.kind, std::move(extra), device.instanceId, std::move(inUse),
                          discovery::sysfs::VolumeNames(device, roots.dev),
                          device.kind == discovery::DeviceKind::Enclosure ? InterfaceClass::Enclosure
                          : device.optical                                ? InterfaceClass::Cdrom
                                                                          : InterfaceClass::Disk,
                          device.usbPort, hostOf(device.interfacePath)});
    }
    devices.Adopt(found.entries, found.count, std::move(listed), !name.has_value());
}

}  // namespace qx::cli

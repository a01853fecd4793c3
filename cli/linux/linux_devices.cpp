/*
 * Fills the device table from Linux discovery and tells which block devices are in use. Discovery
 * itself yields the named reasons (mounts, holders, swap); ExclusiveOpenAsks notes the nodes
 * without any, and DiscoverLinuxDevices stores these asks with each listing without opening them.
 * ExclusiveHolds takes such asks later and opens the nodes to find holds that the named reasons
 * miss.
 */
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
    // Only EBUSY means held. Another failure, such as a missing node or a refused permission,
    // counts as not held.
    return error == EBUSY;
}

// A template because disks and partitions are separate types that share these three fields.
template <typename Device>
bool NamedInUse(const Device& device) {
    return !device.mountPoints.empty() || !device.holders.empty() || device.swap;
}

// The block devices nothing else names in use, whose hold only an exclusive
// open shows.
std::vector<ExclusiveOpenAsk> ExclusiveOpenAsks(const discovery::sysfs::LinuxDevice& device, const std::string& devRoot) {
    std::vector<ExclusiveOpenAsk> asks;
    for (const auto& port : device.ports) {
        for (const discovery::sysfs::BlockDevice& block : port) {
            ExclusiveOpenAsk ask;
            bool partitionNamed = false;
            for (const discovery::sysfs::PartitionDevice& partition : block.partitions) {
                if (NamedInUse(partition)) {
                    partitionNamed = true;
                } else {
                    ask.partitions.push_back(devRoot + "/" + partition.name);
                }
            }
            // The disk is asked about only when neither it nor a partition is named in use, since
            // a mounted partition alone makes the exclusive open of its disk fail. With sdb1
            // mounted and sdb2 free, the ask holds /dev/sdb2 and no disk.
            if (!partitionNamed && !NamedInUse(block)) ask.disk = devRoot + "/" + block.name;
            // Added even when it names no node; ExclusiveHolds then opens nothing for it.
            asks.push_back(std::move(ask));
        }
    }
    return asks;
}

}  // namespace

std::vector<std::string> ExclusiveHolds(const std::vector<ExclusiveOpenAsk>& asks,
                                        platform::linux_sg::SgDeviceCalls& calls) {
    constexpr const char* Reason = " held open exclusively by the system";
    std::vector<std::string> held;
    // For a node without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole text is
    // kept.
    const auto nameOf = [](const std::string& node) { return node.substr(node.rfind('/') + 1); };
    for (const ExclusiveOpenAsk& ask : asks) {
        bool partitionHeld = false;
        for (const std::string& partition : ask.partitions) {
            if (!HeldExclusively(calls, partition)) continue;
            held.push_back(nameOf(partition) + Reason);
            partitionHeld = true;
        }
        // Partitions come first: a held one makes its disk answer EBUSY too, which would report
        // the same hold twice.
        if (!partitionHeld && ask.disk && HeldExclusively(calls, *ask.disk)) held.push_back(nameOf(*ask.disk) + Reason);
    }
    return held;
}

void DiscoverLinuxDevices(DeviceTable& devices, const discovery::sysfs::LinuxRoots& roots,
                          const std::optional<std::string>& name,
                          const std::function<void(const std::string&)>& tell,
                          platform::linux_sg::SgNodeExpectations& channel) {
    const discovery::sysfs::LinuxDeviceTable found =
        discovery::sysfs::DiscoverLinuxDevices(roots, tell, channel, name);
    std::vector<ListedDevice> listed;
    // A bridge's disk, CD-ROM and enclosure entries share its interface: its
    // host facts are read once.
    std::map<std::string, discovery::host::HostFacts> hostFacts;
    // Returns a copy, so each listing owns its host facts and the map keeps its own for the next
    // entry on that interface.
    auto hostOf = [&](const std::string& interfacePath) {
        auto it = hostFacts.find(interfacePath);
        if (it == hostFacts.end()) {
            it = hostFacts.emplace(interfacePath, discovery::sysfs::ReadHostFacts(roots, interfacePath)).first;
        }
        return it->second;
    };
    for (int index = 0; index < found.count; ++index) {
        // `entries` and `devices` run in parallel: the same index means the same device in both.
        const discovery::sysfs::LinuxDevice& device = found.devices[static_cast<std::size_t>(index)];
        std::vector<std::string> inUse = discovery::sysfs::InUseReasons(device);
        std::vector<ExclusiveOpenAsk> asks = ExclusiveOpenAsks(device, roots.dev);
        // Built before the push_back below, which moves `inUse` away; here it is still whole and
        // is copied into the JSON.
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
                          device.usbPort, hostOf(device.interfacePath), std::move(asks)});
    }
    // The last argument is true only when no name narrowed the discovery, so that the table can
    // tell a full list from a partial one.
    devices.Adopt(found.entries, found.count, std::move(listed), !name.has_value());
}

}  // namespace qx::cli

#include "discovery/linux/linux_discovery.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "discovery/enumeration.h"
#include "discovery/linux/device_names.h"
#include "discovery/linux/mount_table.h"
#include "discovery/linux/sysfs_devices.h"
#include "discovery/linux/usb_instance_id.h"
#include "platform/linux/sg_problems.h"
#include "ident/chip_identification.h"

namespace qx::discovery::sysfs {

using device::CopyTextField;
using device::DevicePathSize;
using device::MaxDevices;
using device::ParentIdSize;
using device::TDeviceEntry;
namespace {

using Tell = std::function<void(const std::string&)>;

// A SCSI device behind a USB mass-storage interface that has a node to
// reach it by.
struct Candidate {
    const ScsiDeviceFacts* facts;
    std::string sgPath;
};

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size() ||
            std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

bool IsStorageInterface(const ScsiDeviceFacts& facts) {
    return facts.usb && facts.usb->driver != UsbDriver::Other && HasWellFormedIds(*facts.usb) &&
           (facts.type == PeripheralDisk || facts.type == PeripheralCdrom || facts.type == PeripheralEnclosure);
}

// The devices the passes may send commands to, in address order. A device
// without an sg device, or whose node is missing from /dev, is told about
// and left out.
std::vector<Candidate> FindCandidates(const SysfsScan& scan, const LinuxRoots& roots, const Tell& tell) {
    std::vector<Candidate> candidates;
    std::vector<const ScsiDeviceFacts*> withoutSg;
    for (const ScsiDeviceFacts& facts : scan.devices) {
        if (!IsStorageInterface(facts)) continue;
        if (!facts.sgName) {
            withoutSg.push_back(&facts);
            continue;
        }
        const std::string node = roots.dev + "/" + *facts.sgName;
        std::error_code error;
        if (!std::filesystem::exists(roots.devFiles + "/" + *facts.sgName, error)) {
            tell("no " + node + " for the USB device at SCSI address " + facts.name +
                 ": the node is missing (is devtmpfs mounted at " + roots.dev + "?)");
            continue;
        }
        candidates.push_back({&facts, node});
    }
    if (!withoutSg.empty() && candidates.empty()) {
        tell(platform::linux_sg::NoSgNodesProblem);
    } else {
        for (const ScsiDeviceFacts* facts : withoutSg) {
            tell("the USB device at SCSI address " + facts->name + " has no sg device; it cannot be reached");
        }
    }
    return candidates;
}

// The candidates `name` may mean. A CD-ROM unit named keeps every unit of
// its USB device: the optical pass reaches the bridge through the first
// CD-ROM and places them all as its volumes, and a CD-ROM that answers no
// probe leaves its bridge to be reached through its disk or enclosure unit.
std::vector<Candidate> NamedCandidates(const std::vector<Candidate>& candidates, const std::string& name,
                                       const LinuxRoots& roots) {
    std::vector<std::string> namedDevices;
    for (const Candidate& candidate : candidates) {
        if (candidate.facts->type == PeripheralCdrom && MayName(*candidate.facts, candidate.sgPath, roots.dev, name)) {
            namedDevices.push_back(candidate.facts->usb->deviceName);
        }
    }
    std::vector<Candidate> named;
    for (const Candidate& candidate : candidates) {
        const bool unitOfNamed = std::find(namedDevices.begin(), namedDevices.end(),
                                           candidate.facts->usb->deviceName) != namedDevices.end();
        if (unitOfNamed || MayName(*candidate.facts, candidate.sgPath, roots.dev, name)) named.push_back(candidate);
    }
    return named;
}

// What uses block devices, read once per discovery.
struct UseTables {
    MountTable mounts;
    SwapTable swaps;
    std::string devRoot;
};

BlockDevice ToBlockDevice(const BlockFacts& facts, const UseTables& use) {
    auto mountsOf = [&](const std::string& dev) {
        const auto it = use.mounts.find(dev);
        return it == use.mounts.end() ? std::vector<std::string>{} : it->second;
    };
    // The swaps file names the node swapon opened with its links resolved,
    // /dev/<kernel name>; swap on a stacked volume is its dm-N or mdN, which
    // the holders name already.
    auto isSwap = [&](const std::string& name) { return use.swaps.contains(use.devRoot + "/" + name); };
    BlockDevice block{facts.name, mountsOf(facts.dev), {}, facts.holders, isSwap(facts.name)};
    for (const PartitionFacts& partition : facts.partitions) {
        block.partitions.push_back(
            {partition.name, mountsOf(partition.dev), partition.holders, isSwap(partition.name)});
    }
    return block;
}

class TableBuilder {
public:
    TableBuilder(LinuxDeviceTable& table, const UseTables& use) : table_(table), use_(use) {}

    [[nodiscard]] bool Full() const { return table_.count >= MaxDevices; }

    // Appends `entry` (complete but for ParentId) with what Linux knows of it.
    LinuxDevice& Append(const TDeviceEntry& entry, const Candidate& candidate, DeviceKind kind, bool withParent) {
        TDeviceEntry& stored = table_.entries[static_cast<std::size_t>(table_.count++)];
        stored = entry;
        const std::string instanceId = UsbInstanceId(*candidate.facts->usb);
        // The ID is built to fit; a parent that would not is left out, as on Windows.
        if (withParent) CopyTextField(stored.ParentId, ParentIdSize, instanceId.c_str());
        table_.devices.push_back({kind, candidate.facts->name, instanceId, {}, false, candidate.facts->usb->deviceName,
                                  candidate.facts->usb->interfacePath});
        return table_.devices.back();
    }

    BlockDevice Block(const BlockFacts& facts) const { return ToBlockDevice(facts, use_); }

private:
    LinuxDeviceTable& table_;
    const UseTables& use_;
};

// An entry whose DevicePath is the candidate's node; false when the path
// does not fit the field (it is then left out rather than cut).
bool EntryFor(const Candidate& candidate, TDeviceEntry& entry) {
    entry = TDeviceEntry{};
    return CopyTextField(entry.DevicePath, DevicePathSize, candidate.sgPath.c_str());
}

// The disk pass: the target chip's disks.
void AddDisks(const std::vector<Candidate>& candidates, TableBuilder& builder) {
    for (const Candidate& candidate : candidates) {
        if (builder.Full()) return;
        if (candidate.facts->type != PeripheralDisk) continue;
        TDeviceEntry entry;
        if (!EntryFor(candidate, entry) || ident::IdentifyChip(entry) != ident::TargetChipCode) continue;
        entry.IsUasp = candidate.facts->usb->driver == UsbDriver::Uas ? 1 : 0;
        LinuxDevice& device = builder.Append(entry, candidate, entry.IsUasp != 0 ? DeviceKind::Uasp : DeviceKind::Disk, true);
        if (candidate.facts->block) device.ports[0].push_back(builder.Block(*candidate.facts->block));
    }
}

// A UASP bridge's CD-ROM is taken only from the two vendors whose bridges
// present one; a mass-storage bridge's always.
bool IsOpticalBridge(const ScsiDeviceFacts& facts) {
    if (facts.usb->driver == UsbDriver::MassStorage) return true;
    return StartsWithNoCase(facts.vendor, "TZ") || StartsWithNoCase(facts.vendor, "QX");
}

// The optical pass: one entry per bridge interface, reached through its
// first CD-ROM unit; every CD-ROM unit of the interface is a volume of it,
// placed on the port that the port mapping chooses through the unit's node.
void AddOpticalBridges(const std::vector<Candidate>& candidates, TableBuilder& builder, LinuxDeviceTable& table) {
    struct Accepted {
        int index;
        std::vector<const Candidate*> volumes;
    };
    std::vector<Accepted> accepted;
    std::vector<std::string> interfacesSeen;
    for (const Candidate& candidate : candidates) {
        if (builder.Full()) break;
        if (candidate.facts->type != PeripheralCdrom) continue;
        const std::string& interface = candidate.facts->usb->interfacePath;
        if (std::find(interfacesSeen.begin(), interfacesSeen.end(), interface) != interfacesSeen.end()) continue;
        interfacesSeen.push_back(interface);
        if (!IsOpticalBridge(*candidate.facts)) continue;

        TDeviceEntry entry;
        if (!EntryFor(candidate, entry)) continue;
        entry.IsUasp = candidate.facts->usb->driver == UsbDriver::Uas ? 1 : 0;
        if (!AcceptOpticalBridge(entry)) continue;
        builder.Append(entry, candidate, entry.IsUasp != 0 ? DeviceKind::Uasp : DeviceKind::Cdrom, true).optical = true;
        Accepted bridge{table.count - 1, {}};
        for (const Candidate& unit : candidates) {
            if (unit.facts->type == PeripheralCdrom && unit.facts->block && unit.facts->usb->interfacePath == interface) {
                bridge.volumes.push_back(&unit);
            }
        }
        accepted.push_back(std::move(bridge));
    }
    // As on Windows, volumes are placed once every bridge has been probed.
    for (const Accepted& bridge : accepted) {
        const TDeviceEntry& entry = table.entries[static_cast<std::size_t>(bridge.index)];
        LinuxDevice& device = table.devices[static_cast<std::size_t>(bridge.index)];
        for (const Candidate* volume : bridge.volumes) {
            const int port = VolumePort(volume->sgPath.c_str(), entry);
            device.ports[static_cast<std::size_t>(port)].push_back(builder.Block(*volume->facts->block));
        }
    }
}

// The enclosure pass: enclosure-services devices, with their node alone.
void AddEnclosures(const std::vector<Candidate>& candidates, TableBuilder& builder) {
    for (const Candidate& candidate : candidates) {
        if (builder.Full()) return;
        if (candidate.facts->type != PeripheralEnclosure) continue;
        TDeviceEntry entry;
        if (EntryFor(candidate, entry)) builder.Append(entry, candidate, DeviceKind::Enclosure, false);
    }
}

// What each candidate's node leads to, as the scan found it.
std::map<std::string, platform::linux_sg::SgNodeIdentity> IdentitiesOf(const std::vector<Candidate>& candidates) {
    std::map<std::string, platform::linux_sg::SgNodeIdentity> nodes;
    for (const Candidate& candidate : candidates) {
        const UsbFacts& usb = *candidate.facts->usb;
        nodes[candidate.sgPath] = {candidate.facts->name, usb.idVendor, usb.idProduct, usb.serial, usb.deviceName};
    }
    return nodes;
}

}  // namespace

LinuxDeviceTable DiscoverLinuxDevices(const LinuxRoots& roots, const Tell& tell,
                                      platform::linux_sg::SgNodeExpectations& channel,
                                      const std::optional<std::string>& name) {
    LinuxDeviceTable table;
    const SysfsScan scan = ScanScsiDevices(roots.sys);
    if (!scan.sysfsPresent) {
        tell("no sysfs at " + roots.sys + ": mount it (mount -t sysfs sysfs " + roots.sys + ")");
        return table;
    }
    // A machine where nothing could be a candidate says why, so that an
    // empty list is not taken for a bridge that does not answer.
    if (std::none_of(scan.devices.begin(), scan.devices.end(), IsStorageInterface)) {
        tell(scan.devices.empty()
                 ? "no SCSI devices in " + roots.sys + "/bus/scsi/devices: no USB disk or CD-ROM is attached, or "
                   "its driver (usb-storage or uas) is not loaded"
                 : "no SCSI device in " + roots.sys + "/bus/scsi/devices is behind a USB mass-storage interface "
                   "(usb-storage or uas)");
    }
    std::vector<Candidate> candidates = FindCandidates(scan, roots, tell);
    if (name) candidates = NamedCandidates(candidates, *name, roots);
    channel.ExpectOnly(IdentitiesOf(candidates));
    const UseTables use{ReadMountInfo(roots.mountInfo), ReadSwaps(roots.swaps), roots.dev};
    TableBuilder builder(table, use);
    AddDisks(candidates, builder);
    AddOpticalBridges(candidates, builder, table);
    AddEnclosures(candidates, builder);
    return table;
}

std::string BlockPart(const LinuxDevice& device) {
    std::string part;
    for (const auto& port : device.ports) {
        for (const BlockDevice& block : port) part += block.name + " ";
    }
    return part;
}

std::string LinuxListLine(const TDeviceEntry& entry, const LinuxDevice& device) {
    return DeviceListLine(entry, device.kind, BlockPart(device));
}

namespace {

template <typename Device>
void AddReasons(const Device& device, std::vector<std::string>& reasons) {
    for (const std::string& mountPoint : device.mountPoints) reasons.push_back(device.name + " mounted at " + mountPoint);
    for (const std::string& holder : device.holders) reasons.push_back(device.name + " held by " + holder);
    if (device.swap) reasons.push_back(device.name + " used as swap");
}

}  // namespace

std::vector<std::string> InUseReasons(const LinuxDevice& device) {
    std::vector<std::string> reasons;
    for (const auto& port : device.ports) {
        for (const BlockDevice& block : port) {
            AddReasons(block, reasons);
            for (const PartitionDevice& partition : block.partitions) AddReasons(partition, reasons);
        }
    }
    return reasons;
}

}  // namespace qx::discovery::sysfs

#include "discovery/named_devices.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "discovery/device_choice.h"
#include "discovery/discovery_mutex.h"
#include "discovery/enumeration.h"
#include "discovery/interface_walk.h"
#include "discovery/pnp_nodes.h"
#include "platform/backend.h"

namespace qx::discovery {

using device::CopyTextField;
using device::DevicePathSize;
using device::GetDeviceNumber;
using platform::StorageDeviceNumber;
namespace {

using platform::System;

// What a name means before any device is asked: the name itself, and for a
// drive letter the storage number of its volume.
struct Wanted {
    const std::string& name;
    std::optional<StorageDeviceNumber> volume;  // none: no letter, or one no entry would be given
};

// A drive letter names a device only where letter assignment would put it:
// never the system drive or a network drive.
Wanted Resolve(const std::string& name) {
    Wanted wanted{name, std::nullopt};
    const std::optional<char> letter = DriveLetterName(name);
    if (!letter || *letter == SystemDriveLetter()) return wanted;
    const DriveNames names(*letter);
    if (System().QueryDriveType(names.root) == platform::DriveRemote) return wanted;
    StorageDeviceNumber number{};
    if (GetDeviceNumber(names.volume, number) != 0) wanted.volume = number;
    return wanted;
}

bool OnWantedVolume(const StorageDeviceNumber& number, const Wanted& wanted) {
    return wanted.volume && SameDevice(number, *wanted.volume);
}

// An interface whose storage number the system did not give (its path did
// not open) may lie under a named volume as much as any: it is tried, so
// that a drive letter of a disk that cannot be opened gets the failure its
// serial or path gets, rather than "no such device".
bool NumberUnknown(const StorageDeviceNumber& number) { return number.DeviceType == 0; }

// Whether the entry a whole discovery makes of `listed` may be the one meant:
// the final choice among the entries is the caller's.
bool MayMean(const TDeviceEntry& listed, const Wanted& wanted) {
    return NamesEntry(listed, wanted.name) || OnWantedVolume(listed.StorageNumber, wanted) ||
           (wanted.volume && NumberUnknown(listed.StorageNumber));
}

// The interfaces of one class that a name may mean. The device nodes are
// read first, so that only the paths a named node's tail occurs in, the path
// named, or the interfaces on a named volume's device become entries and get
// their parent IDs: the other interfaces cost a walk step and no more.
class NamedInterfaces {
public:
    NamedInterfaces(const platform::Guid* setupClass, const Wanted& wanted) : wanted_(wanted) {
        if (setupClass == nullptr) return;
        nodes_.emplace(*setupClass);
        for (int i = 0; i < nodes_->Get().Count(); ++i) {
            const TPnpNodeInfo& node = nodes_->Get().Node(i);
            if (NamesParentId(node.ParentId, wanted.name)) namedTails_.push_back(node.InstanceTail);
        }
    }

    // The interfaces of `interfaceClass` its pass takes and the name may
    // mean, each with the path, parent ID and (for a letter) storage number
    // the system gives; `ran` false when the set cannot be obtained.
    std::vector<TDeviceEntry> List(const platform::Guid& interfaceClass, bool (*taken)(const char*), bool& ran) const {
        std::vector<TDeviceEntry> listed;
        ran = WalkInterfacePaths(interfaceClass, [&](const char* path) {
            if (!taken(path)) return true;
            StorageDeviceNumber number{};
            const bool numbered = wanted_.volume && GetDeviceNumber(path, number) != 0;
            const bool mayBeOnVolume = wanted_.volume && (!numbered || OnWantedVolume(number, wanted_));
            if (!mayBeOnVolume && !NamesPath(path, wanted_.name) && !UnderNamedNode(path)) return true;
            TDeviceEntry& entry = listed.emplace_back();
            if (numbered) entry.StorageNumber = number;
            if (!CopyTextField(entry.DevicePath, DevicePathSize, path)) listed.pop_back();
            return true;
        });
        if (nodes_ && !listed.empty()) nodes_->Get().AssignParentIds(listed.data(), static_cast<int>(listed.size()));
        return listed;
    }

    // The device nodes of the class; only for a class that has them.
    [[nodiscard]] const LazyPnpNodeTable& Nodes() const { return *nodes_; }

private:
    // A path that holds a named node's tail may get that node's parent ID;
    // case counts, as in the parent lookup itself.
    bool UnderNamedNode(const char* path) const {
        return std::any_of(namedTails_.begin(), namedTails_.end(),
                           [&](const char* tail) { return std::strstr(path, tail) != nullptr; });
    }

    const Wanted& wanted_;
    std::optional<LazyPnpNodeTable> nodes_;
    std::vector<const char*> namedTails_;
};

void CopyParentId(const TDeviceEntry& from, TDeviceEntry& to) {
    std::memcpy(to.ParentId, from.ParentId, sizeof to.ParentId);
}

}  // namespace

int DiscoverNamedDevices(TDeviceEntry* table, const std::string& name) {
    std::memset(table, 0, sizeof(TDeviceEntry) * MaxDevices);
    const Wanted wanted = Resolve(name);
    int count = 0;
    bool ran = false;
    {
        const DiscoveryMutexHold hold;
        const NamedInterfaces diskNames(&platform::GuidDevclassDiskDrive, wanted);
        const std::vector<TDeviceEntry> disks = diskNames.List(platform::GuidDevinterfaceDisk, IsDiskBridgePath, ran);
        if (!ran) return 0;
        for (const TDeviceEntry& disk : disks) {
            if (count >= MaxDevices || !MayMean(disk, wanted)) continue;
            if (!AcceptDiskBridge(disk.DevicePath, diskNames.Nodes(), table[count])) continue;
            CopyParentId(disk, table[count]);
            ++count;
        }
        AssignDriveLetters(table, count);
    }

    const int opticalStart = count;
    const NamedInterfaces cdromNames(&platform::GuidDevclassCdrom, wanted);
    const std::vector<TDeviceEntry> cdroms = cdromNames.List(platform::GuidDevinterfaceCdrom, IsOpticalBridgePath, ran);
    for (const TDeviceEntry& cdrom : cdroms) {
        if (count >= MaxDevices || !MayMean(cdrom, wanted)) continue;
        if (!AcceptOpticalPath(cdrom.DevicePath, cdromNames.Nodes(), table[count])) continue;
        CopyParentId(cdrom, table[count]);
        ++count;
    }
    AssignPortDriveLetters(table, count - opticalStart, opticalStart);

    // Enclosures are named by their path alone.
    const NamedInterfaces enclosureNames(nullptr, wanted);
    for (const platform::Guid& cls : {platform::GuidDevinterfaceEnclosure, platform::GuidDevinterfaceSes}) {
        const std::vector<TDeviceEntry> enclosures = enclosureNames.List(cls, IsEnclosurePath, ran);
        if (!ran) break;
        for (const TDeviceEntry& enclosure : enclosures) {
            if (count >= MaxDevices || !NamesEntry(enclosure, name)) continue;
            // The enclosure pass keeps the path alone.
            std::memcpy(table[count++].DevicePath, enclosure.DevicePath, sizeof enclosure.DevicePath);
        }
    }
    return count;
}

}  // namespace qx::discovery

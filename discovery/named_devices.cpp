#include "discovery/named_devices.h"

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
    bool letter = false;
    std::optional<StorageDeviceNumber> volume;  // none: no letter, or one no entry would be given
};

// A drive letter names a device only where letter assignment would put it:
// never the system drive or a network drive.
Wanted Resolve(const std::string& name) {
    Wanted wanted{name, false, std::nullopt};
    const std::optional<char> letter = DriveLetterName(name);
    if (!letter) return wanted;
    wanted.letter = true;
    char directory[512] = {};
    System().QueryWindowsDirectory(directory, sizeof directory);
    const char root[4] = {*letter, ':', '\\', '\0'};
    if (*letter == directory[0] || System().QueryDriveType(root) == platform::DriveRemote) return wanted;
    const char volume[7] = {'\\', '\\', '.', '\\', *letter, ':', '\0'};
    StorageDeviceNumber number{};
    if (GetDeviceNumber(volume, number) != 0) wanted.volume = number;
    return wanted;
}

bool MayMean(const TDeviceEntry& listed, const Wanted& wanted) {
    if (NamesEntry(listed, wanted.name)) return true;
    return wanted.volume && listed.StorageNumber.DeviceType == wanted.volume->DeviceType &&
           listed.StorageNumber.DeviceNumber == wanted.volume->DeviceNumber;
}

// The present interfaces of a class that its pass would take, each with
// what the system says of it: path, parent instance ID and, for a drive
// letter, storage number. `ran` is false when the set cannot be obtained.
std::vector<TDeviceEntry> ListInterfaces(const platform::Guid& interfaceClass, const platform::Guid* setupClass,
                                         bool (*taken)(const char*), const Wanted& wanted, bool& ran) {
    std::vector<TDeviceEntry> listed;
    ran = WalkInterfacePaths(interfaceClass, [&](const char* path) {
        if (!taken(path)) return true;
        TDeviceEntry entry{};
        if (!CopyTextField(entry.DevicePath, DevicePathSize, path)) return true;
        StorageDeviceNumber number{};
        if (wanted.letter && GetDeviceNumber(path, number) != 0) entry.StorageNumber = number;
        listed.push_back(entry);
        return true;
    });
    if (setupClass != nullptr && !listed.empty()) {
        AssignParentIds(*setupClass, listed.data(), static_cast<int>(listed.size()));
    }
    return listed;
}

void CopyParentId(const TDeviceEntry& from, TDeviceEntry& to) {
    std::memcpy(to.ParentId, from.ParentId, sizeof to.ParentId);
}

}  // namespace

int DiscoverNamedDevices(TDeviceEntry* table, const std::string& name) {
    std::memset(table, 0, sizeof(TDeviceEntry) * MaxDevices);
    const Wanted wanted = Resolve(name);
    int count = 0;
    {
        const DiscoveryMutexHold hold;
        bool ran = false;
        const std::vector<TDeviceEntry> disks =
            ListInterfaces(platform::GuidDevinterfaceDisk, &platform::GuidDevclassDiskDrive, IsDiskBridgePath, wanted, ran);
        if (!ran) return 0;
        for (const TDeviceEntry& disk : disks) {
            if (count >= MaxDevices || !MayMean(disk, wanted)) continue;
            if (!AcceptDiskBridge(disk.DevicePath, table[count])) continue;
            CopyParentId(disk, table[count]);
            ++count;
        }
        AssignDriveLetters(table, count);
    }

    const int opticalStart = count;
    bool ran = false;
    const std::vector<TDeviceEntry> cdroms =
        ListInterfaces(platform::GuidDevinterfaceCdrom, &platform::GuidDevclassCdrom, IsOpticalBridgePath, wanted, ran);
    for (const TDeviceEntry& cdrom : cdroms) {
        if (count >= MaxDevices || !MayMean(cdrom, wanted)) continue;
        if (!AcceptOpticalPath(cdrom.DevicePath, table[count])) continue;
        CopyParentId(cdrom, table[count]);
        ++count;
    }
    AssignPortDriveLetters(table, count - opticalStart, opticalStart);

    for (const platform::Guid& cls : {platform::GuidDevinterfaceEnclosure, platform::GuidDevinterfaceSes}) {
        const std::vector<TDeviceEntry> enclosures = ListInterfaces(cls, nullptr, IsEnclosurePath, wanted, ran);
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

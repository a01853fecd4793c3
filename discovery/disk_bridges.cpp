// The disk pass: every present disk interface behind a bridge of the target
// chip becomes an entry, all under the mutex that other processes of the
// bridge family share.

#include <algorithm>
#include <cstring>

#include "discovery/discovery_mutex.h"
#include "discovery/enumeration.h"
#include "discovery/interface_walk.h"
#include "discovery/pnp_nodes.h"
#include "ident/chip_identification.h"

namespace qx::discovery {

using device::ContainsNoCase;
using device::DevicePathSize;
using device::GetDeviceNumber;
using platform::StorageDeviceNumber;

int EnumerateDiskBridges(TDeviceEntry* table, int& count) {
    const DiscoveryMutexHold hold;
    const int capacity = count;
    if (capacity > 0) std::memset(table, 0, sizeof(TDeviceEntry) * static_cast<std::size_t>(capacity));

    // The nodes are read before the first command to a path that needs them:
    // whether it sits behind a USB device decides whether it is sent anything.
    const LazyPnpNodeTable nodes(platform::GuidDevclassDiskDrive);
    int n = 0;
    const bool ran = WalkInterfacePaths(platform::GuidDevinterfaceDisk, [&](const char* path) {
        if (n >= capacity) return false;
        if (!AcceptDiskBridge(path, nodes, table[n])) return true;
        ++n;
        return n < capacity;
    });
    if (!ran) {
        count = 0;
        return 0;
    }
    count = n;
    if (n > 0) {
        nodes.Get().AssignParentIds(table, n);
        AssignDriveLetters(table, n);
    }
    return 1;
}

bool IsDiskBridgePath(const char* path) {
    return ContainsNoCase(path, "usbstor") != 0 || ContainsNoCase(path, "scsi") != 0;
}

bool BehindUsb(const char* path, const LazyPnpNodeTable& nodes) {
    return ContainsNoCase(path, "usbstor") != 0 || nodes.Get().ReachesUsb(path);
}

bool AcceptDiskBridge(const char* path, const LazyPnpNodeTable& nodes, TDeviceEntry& entry) {
    entry = TDeviceEntry{};
    if (!IsDiskBridgePath(path) || !BehindUsb(path, nodes)) return false;
    // A path longer than the field is left out rather than cut: a cut path
    // could open another device.
    TDeviceEntry candidate{};
    if (!CopyTextField(candidate.DevicePath, DevicePathSize, path)) return false;
    if (ident::IdentifyChip(candidate) != ident::TargetChipCode) return false;

    std::copy(std::begin(candidate.DevicePath), std::end(candidate.DevicePath), entry.DevicePath);
    entry.IsUasp = ContainsNoCase(path, "usbstor") != 0 ? 0 : 1;
    StorageDeviceNumber number{};
    if (GetDeviceNumber(entry.DevicePath, number) != 0) entry.StorageNumber = number;
    return true;
}

}  // namespace qx::discovery

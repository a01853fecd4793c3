// The disk pass: every present disk interface behind a bridge of the target
// chip becomes an entry, all under the mutex that other processes of the
// bridge family share.

#include <algorithm>
#include <cstring>

#include "discovery/enumeration.h"
#include "discovery/interface_walk.h"
#include "platform/backend.h"
#include "discovery/pnp_nodes.h"
#include "ident/chip_identification.h"

namespace qx::discovery {

using device::ContainsNoCase;
using device::DevicePathSize;
using device::GetDeviceNumber;
using platform::StorageDeviceNumber;
namespace {

using platform::System;

// The mutex handle is opened once and kept for the life of the process. It
// belongs to the backend that gave it out, so it is remembered together with
// that backend's installation: a test that installs a fresh simulated PC gets
// a handle of that PC, never one of a PC that has gone. A failed open and
// create is not remembered, so the next pass tries again.
platform::MutexHandle DiscoveryMutex() {
    static platform::MutexHandle handle = nullptr;
    static std::uint64_t handleGeneration = 0;
    if (handle == nullptr || handleGeneration != platform::BackendGeneration()) {
        handle = System().OpenNamedMutex(DiscoveryMutexName);
        if (handle == nullptr) handle = System().CreateNamedMutex(DiscoveryMutexName);
        handleGeneration = platform::BackendGeneration();
    }
    return handle;
}

// Holds the mutex for its lifetime. Without a handle (neither open nor
// create worked) the pass runs unguarded, as it would have to on a system
// without the name; every command still opens its path without sharing.
class MutexHold {
public:
    explicit MutexHold(platform::MutexHandle mutex) : mutex_(mutex) {
        if (mutex_ != nullptr) System().WaitForMutex(mutex_);
    }
    ~MutexHold() {
        if (mutex_ != nullptr) System().ReleaseNamedMutex(mutex_);
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    platform::MutexHandle mutex_;
};

}  // namespace

int EnumerateDiskBridges(TDeviceEntry* table, int& count) {
    const MutexHold hold(DiscoveryMutex());
    const int capacity = count;
    if (capacity > 0) std::memset(table, 0, sizeof(TDeviceEntry) * static_cast<std::size_t>(capacity));

    int n = 0;
    const bool ran = WalkInterfacePaths(platform::GuidDevinterfaceDisk, [&](const char* path) {
        if (n >= capacity) return false;
        const bool massStorage = ContainsNoCase(path, "usbstor") != 0;
        if (!massStorage && ContainsNoCase(path, "scsi") == 0) return true;

        // A path longer than the field is left out rather than cut: a cut
        // path could open another device.
        TDeviceEntry candidate{};
        if (!CopyTextField(candidate.DevicePath, DevicePathSize, path)) return true;
        if (ident::IdentifyChip(candidate) != ident::TargetChipCode) return true;

        TDeviceEntry& entry = table[n];
        std::copy(std::begin(candidate.DevicePath), std::end(candidate.DevicePath), entry.DevicePath);
        entry.IsUasp = massStorage ? 0 : 1;
        StorageDeviceNumber number{};
        if (GetDeviceNumber(entry.DevicePath, number) != 0) entry.StorageNumber = number;
        ++n;
        return n < capacity;
    });
    if (!ran) {
        count = 0;
        return 0;
    }
    count = n;
    if (n > 0) {
        AssignParentIds(platform::GuidDevclassDiskDrive, table, n);
        AssignDriveLetters(table, n);
    }
    return 1;
}

}  // namespace qx::discovery

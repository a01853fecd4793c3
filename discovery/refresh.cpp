#include "discovery/refresh.h"

#include "discovery/enumeration.h"

namespace qx::discovery {

int DiscoverDevices(TDeviceEntry* table) {
    int count = MaxDevices;
    const int diskPassRan = EnumerateDiskBridges(table, count);
    EnumerateOpticalBridges(table, count);
    EnumerateEnclosures(table, count);
    return diskPassRan != 0 ? count : 0;
}

}  // namespace qx::discovery

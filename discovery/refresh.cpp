/*
 * Runs the disk, optical and enclosure passes in that order over one table and one running count,
 * noting by name each pass that returned 0.
 */
#include "discovery/refresh.h"

#include "discovery/enumeration.h"

namespace qx::discovery {

int DiscoverDevices(TDeviceEntry* table) {
    std::vector<std::string> unavailablePasses;
    return DiscoverDevices(table, unavailablePasses);
}

int DiscoverDevices(TDeviceEntry* table, std::vector<std::string>& unavailablePasses) {
    int count = MaxDevices;
    const int diskPassRan = EnumerateDiskBridges(table, count);
    if (diskPassRan == 0) unavailablePasses.emplace_back("disk");
    if (EnumerateOpticalBridges(table, count) == 0) unavailablePasses.emplace_back("CD-ROM");
    if (EnumerateEnclosures(table, count) == 0) unavailablePasses.emplace_back("enclosure");
    // The later passes run even without the disk pass, but their entries are then not counted.
    return diskPassRan != 0 ? count : 0;
}

}  // namespace qx::discovery

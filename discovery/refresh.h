#pragma once
// One discovery run: the disk, optical and enclosure passes into a scratch
// table, as every refresh of the device list does it.

#include <string>
#include <vector>

#include "device/device_entry.h"

namespace qx::discovery {

using device::MaxDevices;
using device::TDeviceEntry;

// Runs the three passes on `table` (MaxDevices entries). Returns the number
// of listable entries: 0 when the disk pass failed or nothing was found, in
// which case the list shows NoDeviceLine.
int DiscoverDevices(TDeviceEntry* table);
// The same, also naming the passes whose device set the system did not give
// ("disk", "CD-ROM", "enclosure"), so that a short or empty list can say why.
int DiscoverDevices(TDeviceEntry* table, std::vector<std::string>& unavailablePasses);

}  // namespace qx::discovery

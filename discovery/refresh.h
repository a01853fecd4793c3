#pragma once
// One discovery run: the disk, optical and enclosure passes into a scratch
// table, as every refresh of the device list does it.

#include "device/device_entry.h"

namespace qx::discovery {

using device::MaxDevices;
using device::TDeviceEntry;

// Runs the three passes on `table` (MaxDevices entries). Returns the number
// of listable entries: 0 when the disk pass failed or nothing was found, in
// which case the list shows NoDeviceLine.
int DiscoverDevices(TDeviceEntry* table);

}  // namespace qx::discovery

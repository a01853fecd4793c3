#pragma once
// Discovery for a run that names its one device. Which interfaces the name
// may mean is decided from what the system lists alone (interface paths, the
// parent instance IDs of the device-node walk, and for a drive letter the
// storage numbers of the volume and the interfaces), so nothing is sent to a
// device the name cannot mean. The interfaces it may mean go through the
// passes' own steps, in the passes' order, and come out as the entries a
// whole discovery makes of them.

#include <string>

#include "device/device_entry.h"

namespace qx::discovery {

using device::MaxDevices;
using device::TDeviceEntry;

// Fills `table` (MaxDevices entries) with the entries a whole discovery would
// make of the interfaces `name` may mean: by path, parent instance ID or its
// serial, or a drive letter ("E:", "E:\") on one of them. The caller still
// chooses among them, since a name may fit several. Returns their number; 0
// also when the disk interface set cannot be obtained, as DiscoverDevices.
int DiscoverNamedDevices(TDeviceEntry* table, const std::string& name);

}  // namespace qx::discovery

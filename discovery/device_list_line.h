#pragma once
// The line that names one device in the device list.

#include <string>

#include "discovery/device_entry.h"

namespace qx::discovery {

inline constexpr const char* NoDeviceLine = "No available device!!!";

// Kind marker, parent ID (or path for an enclosure) and drive letters.
std::string DeviceListLine(const TDeviceEntry& entry);

}  // namespace qx::discovery

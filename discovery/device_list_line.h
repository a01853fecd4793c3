#pragma once
// The line that names one device in the device list.

#include <string>

#include "discovery/device_entry.h"

namespace qx::discovery {

inline constexpr const char* NoDeviceLine = "No available device!!!";

// What an entry is, for its list line: a disk, a CD-ROM or an enclosure.
// A UASP entry is marked as such whatever it is.
enum class EntryClass { Disk, Cdrom, Enclosure };

// The class that an interface path tells: "ses" anywhere but at its very
// end makes an enclosure, else "cdrom" a CD-ROM, else a disk.
EntryClass ClassByPath(const TDeviceEntry& entry);

// Kind marker, parent ID (or path for an enclosure) and the drive part,
// which names the device's volumes: "E: F: " on Windows.
std::string DeviceListLine(const TDeviceEntry& entry, EntryClass entryClass, const std::string& drivePart);

// The line on Windows: the class by path and the drive letters.
std::string DeviceListLine(const TDeviceEntry& entry);

}  // namespace qx::discovery

#pragma once
// The line that names one device in the device list, and the parts of it a
// user can name the device by.

#include <string>

#include "device/device_entry.h"

namespace qx::discovery {

using device::ContainsNoCase;
using device::FieldText;
using device::LetterFieldSize;
using device::TDeviceEntry;

inline constexpr const char* NoDeviceLine = "No available device!!!";

// The kind the list line marks, by the line's tests in their order.
enum class DeviceKind { Uasp, Enclosure, Cdrom, Disk };
DeviceKind ListLineKind(const TDeviceEntry& entry);

// Kind marker, parent ID (or path for an enclosure) and drive letters.
std::string DeviceListLine(const TDeviceEntry& entry);

// The same line for an entry whose kind and volumes are known otherwise (on
// Linux, from sysfs): `drivePart` names the volumes as the letters do on
// Windows ("E: F: "), an enclosure line shows the path.
std::string DeviceListLine(const TDeviceEntry& entry, DeviceKind kind, const std::string& drivePart);

// The drive letters of one field, up to the first character that is no
// upper-case letter; never past the field, which has no terminator when full.
std::string FieldLetters(const char (&field)[LetterFieldSize]);

// Every drive letter of the entry as the list line shows them: those of port
// 0 and those whose port is unknown, in drive order (the places a letter of
// unknown port has always been listed), then those of port 1.
std::string EntryLetters(const TDeviceEntry& entry);

// The serial the list line shows: the last part of the parent instance ID,
// after its last backslash; empty when the entry has no parent ID or the ID
// has no such part.
std::string ListedSerial(const TDeviceEntry& entry);
// The same part of a parent instance ID.
std::string SerialOfParentId(const std::string& parentId);

}  // namespace qx::discovery

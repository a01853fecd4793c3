#pragma once
// The instance ID of a USB device as Windows forms it and the device list
// shows it: usb\vid_xxxx&pid_xxxx\<serial>, lower case.
//
// The serial stands in the ID only when Windows would take it as one and the
// list line and paths stay whole with it: 1 to 105 characters (so the ID fits
// ParentId), each a printable ASCII character other than the space and
// , & \ / < >. Windows itself refuses control characters, blanks, non-ASCII
// and ','; '\' and '/' separate IDs and paths; '<' and '>' mark the list
// line's drive part; '&' is kept for the form below.
//
// A device without such a serial (none, or one with other characters) gets
// the ID Windows gives it, a location-based one: the last part is '&'
// followed by the USB device's bus and port path, "usb\vid_2f1a&pid_0753\&2-1.3".
// No serial can take that form, since '&' never stands in a serial part, so
// the ID never names another device; it stays the same while the device
// stays on that port, as a location-based ID on Windows does.

#include <string>

#include "discovery/linux/sysfs_devices.h"

namespace qx::discovery::sysfs {

inline constexpr std::size_t MaxSerialInId = 105;

// True when the IDs are as sysfs writes them: four hex digits each, and a
// device name of digits, '-' and '.'. A device without them is left alone.
bool HasWellFormedIds(const UsbFacts& usb);

// True when `serial` can stand in an instance ID as it is.
bool IsUsableSerial(const std::string& serial);

std::string UsbInstanceId(const UsbFacts& usb);

}  // namespace qx::discovery::sysfs

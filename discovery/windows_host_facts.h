#pragma once
// The host's facts for one bridge on Windows, asked of the system alone: the
// service its USB device node runs under, the units that hang from that node,
// and what the hub it is plugged into says of the port's connection. Nothing
// is sent to the device. Where Windows gives no reading (link power, runtime
// power), the fact stays not known.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discovery/host_facts.h"
#include "platform/windows_system.h"

namespace qx::discovery::host {

// The driver a service name stands for: UASPStor the UAS driver, USBSTOR the
// bulk-only one (letter case ignored, as Windows does), any other name Other.
StorageDriver DriverOfService(const std::string& service);

// The speed and whether the port can do SuperSpeed, from the hub's two
// answers (none: the request failed). The _EX answer alone reports a
// SuperSpeed device at 480 Mbit/s on some hub drivers, so the _V2 flags,
// where given, decide SuperSpeed; a port that supports USB 3 or a device
// that says it is SuperSpeed-capable makes 480 Mbit/s a fallback.
void TakeConnection(const std::optional<std::uint8_t>& speed, const std::optional<platform::UsbConnectionV2>& v2,
                    HostFacts& facts);

// The units behind the bridge, from the instance IDs of its USB device
// node's children, in which Windows names each unit's type after the
// enumerator ("USBSTOR\CdRom&Ven_...", "SCSI\Enclosure&Ven_..."): a CD-ROM
// child is the CD-ROM unit, an enclosure child the enclosure unit. Children
// that are all disks or CD-ROMs mean no enclosure unit; a child of another
// type ("Other") leaves the enclosure unit not known.
void TakeChildUnits(const std::vector<std::string>& children, HostFacts& facts);

// `usbInstanceId`: the bridge's USB device node ("usb\vid_2f1a&pid_0753\..."),
// the parent of its disk, CD-ROM or enclosure node.
HostFacts ReadWindowsHostFacts(const std::string& usbInstanceId);

}  // namespace qx::discovery::host

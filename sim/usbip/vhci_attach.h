#pragma once
// Attaches a served device to the kernel's USB/IP virtual host controller
// without the usbip tool: import it over a loopback connection, then hand
// that connection to the controller's attach file. The kernel keeps the
// socket; this process may end.

#include <optional>
#include <string>

namespace qx::sim::usbip {

inline constexpr const char* VhciDirectory = "/sys/devices/platform/vhci_hcd.0";

// The first free high-speed port in the controller's status table, or none.
std::optional<int> FreeHighSpeedPort(const std::string& statusTable);

// Attaches the device on `busId` of the server at 127.0.0.1:`serverPort`.
// Returns the controller port used; throws std::runtime_error saying why not.
int AttachDevice(const std::string& busId, std::uint16_t serverPort, const std::string& vhciDirectory);

}  // namespace qx::sim::usbip

// What the simulated PC's Windows tells of a bridge's USB device: the
// service of its node and its hub's word on the port, from the bridge's
// `host` key, and the nodes that hang from it, from the scenario's devices.

#include "sim/sim_pc.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace qx::sim {
namespace {

// UsbParentHubPath hands this path out and UsbHostAt accepts no other, so a caller can carry it
// from one query to the next.
constexpr const char* RootHubPath = "\\\\?\\usb#root_hub30#4&2c5a3b1d&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Any text but the three below gives SuperSpeed, "superPlus" included; that difference shows only
// in the flags of UsbConnectionProtocols.
std::uint8_t SpeedCode(const std::string& speed) {
    if (speed == "low") return platform::UsbLowSpeed;
    if (speed == "full") return platform::UsbFullSpeed;
    if (speed == "high") return platform::UsbHighSpeed;
    return platform::UsbSuperSpeed;
}

}  // namespace

// Walks the devices in scenario order and numbers their distinct parents. With parents A, A, B,
// device A gets port 1, its repeat is skipped, and B gets port 2. `port` is set as soon as the
// parent matches, even if the bridge has no host key and the result is null; without a match it
// stays as it was.
const WindowsHostSpec* SimPc::UsbHostOf(const std::string& instanceId, std::uint32_t& port) const {
    const std::string wanted = Lower(instanceId);
    std::set<std::string> seen;
    for (const DeviceSpec& device : scenario_.devices) {
        if (!device.parentId || !device.bridge) continue;
        const std::string usb = Lower(*device.parentId);
        // The insert must come before the comparison: parents that don't match still take up a
        // port, and the size of the set is the port number.
        if (!seen.insert(usb).second) continue;
        if (usb != wanted) continue;
        port = static_cast<std::uint32_t>(seen.size());
        const BridgeSpec& bridge = scenario_.bridges.at(*device.bridge);
        return bridge.host ? &*bridge.host : nullptr;
    }
    return nullptr;
}

// The inverse of UsbHostOf. Both must skip and count the same devices, or a port number from one
// would lead to another bridge in the other. Port 0 and ports past the last parent give null.
const WindowsHostSpec* SimPc::UsbHostAt(const std::string& hubPath, std::uint32_t port) const {
    if (Lower(hubPath) != Lower(RootHubPath)) return nullptr;
    std::set<std::string> seen;
    for (const DeviceSpec& device : scenario_.devices) {
        if (!device.parentId || !device.bridge || !seen.insert(Lower(*device.parentId)).second) continue;
        if (seen.size() != port) continue;
        const BridgeSpec& bridge = scenario_.bridges.at(*device.bridge);
        return bridge.host ? &*bridge.host : nullptr;
    }
    return nullptr;
}

bool SimPc::DeviceService(const char* instanceId, std::string& service) {
    std::uint32_t port = 0;
    const WindowsHostSpec* host = UsbHostOf(instanceId, port);
    if (host == nullptr || !host->service) return false;
    service = *host->service;
    return true;
}

// Fails, leaving `children` untouched, when the bridge has no host key. Success can still mean an
// empty list, as a device without an instance ID is left out.
bool SimPc::DeviceChildIds(const char* instanceId, std::vector<std::string>& children) {
    std::uint32_t port = 0;
    if (UsbHostOf(instanceId, port) == nullptr) return false;
    const std::string wanted = Lower(instanceId);
    children.clear();
    // An ID that is both a device and a device node is listed once, in the spelling met first;
    // devices come before nodes.
    std::set<std::string> seen;
    const auto add = [&](const std::string& id, const std::optional<std::string>& parent) {
        if (parent && Lower(*parent) == wanted && seen.insert(Lower(id)).second) children.push_back(id);
    };
    for (const DeviceSpec& device : scenario_.devices) {
        if (device.instanceId) add(*device.instanceId, device.parentId);
    }
    for (const DevnodeSpec& node : scenario_.devnodes) add(node.instanceId, node.parentId);
    return true;
}

// Without a `speed` in the host key the port, hub path and connection queries all fail, though
// `port` may already have been written here.
bool SimPc::UsbPortNumber(const char* instanceId, std::uint32_t& port) {
    const WindowsHostSpec* host = UsbHostOf(instanceId, port);
    return host != nullptr && host->speed.has_value();
}

bool SimPc::UsbParentHubPath(const char* instanceId, std::string& hubPath) {
    std::uint32_t port = 0;
    const WindowsHostSpec* host = UsbHostOf(instanceId, port);
    if (host == nullptr || !host->speed) return false;
    hubPath = RootHubPath;
    return true;
}

bool SimPc::UsbConnectionSpeed(const char* hubPath, std::uint32_t port, std::uint8_t& speed) {
    const WindowsHostSpec* host = UsbHostAt(hubPath, port);
    if (host == nullptr || !host->speed) return false;
    speed = SpeedCode(*host->speed);
    return true;
}

bool SimPc::UsbConnectionProtocols(const char* hubPath, std::uint32_t port, platform::UsbConnectionV2& info) {
    using platform::UsbConnectionV2;
    const WindowsHostSpec* host = UsbHostAt(hubPath, port);
    if (host == nullptr || !host->speed || !host->connectionV2) return false;
    // A "superPlus" link sets both operating flags, a "super" link just the first, and a "high"
    // link neither, even on a hub that supports SuperSpeed.
    const bool superSpeed = *host->speed == "super" || *host->speed == "superPlus";
    info.SupportedUsbProtocols =
        UsbConnectionV2::Usb110 | UsbConnectionV2::Usb200 | (host->hubSupportsSuperSpeed ? UsbConnectionV2::Usb300 : 0);
    info.Flags = (superSpeed ? UsbConnectionV2::OperatingAtSuperSpeedOrHigher : 0) |
                 (*host->speed == "superPlus" ? UsbConnectionV2::OperatingAtSuperSpeedPlusOrHigher : 0) |
                 // Every bridge of the family speaks SuperSpeed; the hub learns it only on a port that does.
                 (host->hubSupportsSuperSpeed ? UsbConnectionV2::SuperSpeedCapableOrHigher : 0);
    return true;
}

}  // namespace qx::sim

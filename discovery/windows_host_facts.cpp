/*
 * Gathers what Windows knows of one USB bridge into a HostFacts. ReadWindowsHostFacts puts its
 * queries to the platform backend and hands the answers to DriverOfService, TakeChildUnits and
 * TakeConnection, which ask the system nothing themselves. The service, the children and the
 * connection are independent: a failed query leaves its own facts unset and does not undo the
 * others. The connection queries come last because they need both the port number and the hub
 * path.
 */
#include "discovery/windows_host_facts.h"

#include <cctype>

#include "platform/backend.h"

namespace qx::discovery::host {
namespace {

// A service name is a registry key's name: shown, it is cut and kept to
// printable characters.
constexpr std::size_t MaxServiceNameShown = 64;

// A space counts as unprintable here, so "My Drv" is shown as "My?Drv"; bytes above 0x7E become
// '?' too.
std::string PrintableCut(const std::string& text) {
    std::string shown;
    for (char c : text.substr(0, MaxServiceNameShown)) shown += c >= 0x21 && c <= 0x7E ? c : '?';
    return shown;
}

bool SameNameNoCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    // Both names must end together, or "USBSTOR" would equal a longer name that starts with it.
    return i == a.size() && b[i] == '\0';
}

// Speeds in Mbit/s; an unlisted code gives no speed rather than a guess.
std::optional<double> SpeedOfCode(std::uint8_t code) {
    switch (code) {
        case platform::UsbLowSpeed: return 1.5;
        case platform::UsbFullSpeed: return 12;
        case platform::UsbHighSpeed: return 480;
        case platform::UsbSuperSpeed: return 5000;
        default: return std::nullopt;
    }
}

// The unit type in a child's instance ID: the text between the enumerator's
// backslash and the first '&'.
std::string UnitTypeOf(const std::string& instanceId) {
    // In "USBSTOR\CdRom&Ven_X" the backslash is at 7 and the '&' at 13, so 5 characters, "CdRom",
    // are taken. An ID without a backslash gives an empty type, which TakeChildUnits counts as
    // another type.
    const std::size_t start = instanceId.find('\\');
    if (start == std::string::npos) return "";
    const std::size_t end = instanceId.find('&', start + 1);
    return instanceId.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

}  // namespace

StorageDriver DriverOfService(const std::string& service) {
    if (SameNameNoCase(service, "UASPStor")) return StorageDriver::Uas;
    if (SameNameNoCase(service, "USBSTOR")) return StorageDriver::MassStorage;
    return StorageDriver::Other;
}

void TakeConnection(const std::optional<std::uint8_t>& speed, const std::optional<platform::UsbConnectionV2>& v2,
                    HostFacts& facts) {
    using platform::UsbConnectionV2;
    facts.speedMbps = speed ? SpeedOfCode(*speed) : std::nullopt;
    // Without the V2 answer the speed code stands alone and superSpeedPeer is left as it was.
    if (!v2) return;
    // The higher speed is tested first, so a connection with both flags set is recorded as 10000
    // and not 5000.
    if (v2->Flags & UsbConnectionV2::OperatingAtSuperSpeedPlusOrHigher) {
        facts.speedMbps = 10000;
    } else if (v2->Flags & UsbConnectionV2::OperatingAtSuperSpeedOrHigher) {
        facts.speedMbps = 5000;
    } else if (facts.speedMbps && *facts.speedMbps >= 5000) {
        // The two answers disagree: neither is believed.
        facts.speedMbps = std::nullopt;
    }
    // Independent of the speed found above: a device running at 480 on a port that supports USB 3
    // keeps 480 and has this set to true.
    facts.superSpeedPeer = (v2->SupportedUsbProtocols & UsbConnectionV2::Usb300) != 0 ||
                           (v2->Flags & UsbConnectionV2::SuperSpeedCapableOrHigher) != 0;
}

void TakeChildUnits(const std::vector<std::string>& children, HostFacts& facts) {
    bool cdrom = false;
    bool enclosure = false;
    bool otherType = false;
    for (const std::string& child : children) {
        const std::string type = UnitTypeOf(child);
        if (SameNameNoCase(type, "CdRom")) {
            cdrom = true;
        } else if (SameNameNoCase(type, "Enclosure")) {
            enclosure = true;
        } else if (!SameNameNoCase(type, "Disk")) {
            otherType = true;
        }
    }
    facts.cdromUnit = cdrom;
    // A disk and an unknown type give no answer, an enclosure and an unknown type give true, and
    // disks alone give false.
    facts.enclosureUnit = enclosure || !otherType ? std::optional<bool>(enclosure) : std::nullopt;
}

HostFacts ReadWindowsHostFacts(const std::string& usbInstanceId) {
    platform::WindowsSystem& system = platform::System();
    HostFacts facts;
    facts.system = HostSystem::Windows;
    std::string service;
    if (system.DeviceService(usbInstanceId.c_str(), service)) {
        facts.service = PrintableCut(service);
        // Judged by the raw name, since the shown form may be cut or have characters replaced.
        facts.driver = DriverOfService(service);
        if (*facts.driver == StorageDriver::Other) facts.otherDriver = facts.service;
    }
    std::vector<std::string> children;
    // A failed query leaves both unit facts unset, whereas an empty list that was read sets both
    // to false.
    if (system.DeviceChildIds(usbInstanceId.c_str(), children)) TakeChildUnits(children, facts);
    std::uint32_t port = 0;
    std::string hub;
    if (!system.UsbPortNumber(usbInstanceId.c_str(), port) || !system.UsbParentHubPath(usbInstanceId.c_str(), hub)) {
        return facts;
    }
    std::uint8_t code = 0;
    const bool haveSpeed = system.UsbConnectionSpeed(hub.c_str(), port, code);
    platform::UsbConnectionV2 v2;
    const bool haveV2 = system.UsbConnectionProtocols(hub.c_str(), port, v2);
    TakeConnection(haveSpeed ? std::optional<std::uint8_t>(code) : std::nullopt,
                   haveV2 ? std::optional<platform::UsbConnectionV2>(v2) : std::nullopt, facts);
    return facts;
}

}  // namespace qx::discovery::host

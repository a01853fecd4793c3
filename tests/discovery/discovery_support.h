#pragma once
// Small readers of the device table and of the simulated PC's command log,
// shared by the discovery tests.

#include <algorithm>
#include <string>
#include <vector>

#include "device/device_entry.h"
#include "support/sim_fixture.h"

namespace qx::discovery::support {

using device::LetterFieldSize;
using device::TDeviceEntry;

// A letter field as text: its letters up to the first NUL, at most eight.
inline std::string Letters(const char (&field)[LetterFieldSize]) {
    return std::string(field, std::find(field, field + LetterFieldSize, '\0'));
}

inline bool AllZero(const TDeviceEntry& entry) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&entry);
    return std::all_of(bytes, bytes + sizeof entry, [](unsigned char b) { return b == 0; });
}

// Each command as "<cdb> <path>", in the order sent.
inline std::vector<std::string> Sent(const sim::SimPc& pc) {
    std::vector<std::string> sent;
    for (const auto& command : pc.Log()) sent.push_back(qx::testing::SimulatedPc::Hex(command.cdb) + " " + command.path);
    return sent;
}

// The paths that received any command, each once, in order of first command.
inline std::vector<std::string> PathsReached(const sim::SimPc& pc) {
    std::vector<std::string> paths;
    for (const auto& command : pc.Log()) {
        if (std::find(paths.begin(), paths.end(), command.path) == paths.end()) paths.push_back(command.path);
    }
    return paths;
}

// A scenario of `count` target-chip bridges, each behind a disk interface,
// a CD-ROM interface that answers the pass-through with a packet drive on
// each port, and an enclosure interface. Each of the first eleven bridges has
// two volumes: one of its disk, one of a port drive behind its CD-ROM
// interface (port 0 and 1 by turn); they take the letters D to Y.
inline sim::Scenario BridgesScenario(int count) {
    sim::Scenario scenario;
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(1000 + i);
        sim::BridgeSpec bridge;
        bridge.ataPassThrough = true;
        bridge.portStatus = 0x44;
        bridge.ports[0] = sim::PortDriveSpec{"QX SSD", "S" + id, "FW1", true, "C2"};
        bridge.ports[1] = sim::PortDriveSpec{"QX HDD", "H" + id, "FW1", true, "C2"};
        scenario.bridges["b" + id] = bridge;
        const auto number = static_cast<std::uint32_t>(i + 1);
        auto add = [&](sim::InterfaceClass cls, const std::string& kind, const std::string& guid, std::uint32_t type) {
            sim::DeviceSpec device;
            device.interfaceClass = cls;
            device.path = "\\\\?\\usbstor#" + kind + "&ven_qx&prod_bridge&rev_0100#" + id + "&0#{" + guid + "}";
            device.instanceId = "USBSTOR\\" + kind + "&VEN_QX&PROD_BRIDGE&REV_0100\\" + id + "&0";
            device.parentId = "USB\\VID_1D6B&PID_0001\\" + id;
            device.storageNumber = sim::StorageNumberSpec{type, number, 0};
            device.bridge = "b" + id;
            scenario.devices.push_back(device);
        };
        add(sim::InterfaceClass::Disk, "disk", "53f56307-b6bf-11d0-94f2-00a0c91efb8b", 7);
        add(sim::InterfaceClass::Cdrom, "cdrom", "53f56308-b6bf-11d0-94f2-00a0c91efb8b", 2);
        sim::DeviceSpec enclosure;
        enclosure.interfaceClass = sim::InterfaceClass::Ses;
        enclosure.path = "\\\\?\\scsi#enclosure&ven_qx&prod_ses#" + id + "#{1790c9ec-47d5-4df3-b5af-9adf3cf23e48}";
        enclosure.bridge = "b" + id;
        scenario.devices.push_back(enclosure);
        for (int k = 0; k < 2 && i < 11; ++k) {
            sim::DriveSpec drive;
            drive.letter = static_cast<char>('D' + 2 * i + k);
            drive.storageNumber = sim::StorageNumberSpec{k == 0 ? 7u : 2u, number, 1};
            drive.bridge = "b" + id;
            drive.port = i % 2;
            scenario.drives.push_back(drive);
        }
    }
    return scenario;
}

}  // namespace qx::discovery::support

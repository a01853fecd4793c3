// The same bridges on a simulated Windows PC and on a Linux tree: discovery
// lists the same devices with the same kinds and instance IDs, and sends each
// bridge the same commands in the same order.

#include <gtest/gtest.h>

#include <map>

#include "discovery/refresh.h"
#include "linux_fixture.h"
#include "sim/demo_pc.h"
#include "support/sim_wire.h"

namespace qx::discovery::sysfs::testing {

using device::MaxDevices;
using device::TDeviceEntry;
namespace {

using Strings = std::vector<std::string>;
using Wires = std::map<std::string, Strings>;

std::string KindAndId(const TDeviceEntry& entry, DeviceKind kind) {
    const char* name = kind == DeviceKind::Uasp        ? "uasp"
                       : kind == DeviceKind::Enclosure ? "enclosure"
                       : kind == DeviceKind::Cdrom     ? "cdrom"
                                                       : "disk";
    return std::string(name) + " " + entry.ParentId;
}

// A command's line on the wire. A command without data has no data phase:
// Windows marks its request in or out all the same, SG_IO says "none", and
// the bridge sees neither, so such a line carries no direction.
std::string Wire(const sim::LoggedCommand& command) {
    std::string line = qx::testing::WireLine(command);
    if (command.transferLength == 0) line = "- " + line.substr(line.find(' ') + 1);
    return line;
}

// Each bridge's commands on the simulated Windows PC, by the bridge behind
// the path (an interface or a volume) that each went to.
Wires WindowsWires(sim::SimPc& pc) {
    const std::map<std::string, std::string> bridgeOf = WindowsBridgePaths(pc.GetScenario());
    Wires wires;
    for (const sim::LoggedCommand& command : pc.Log()) {
        const auto bridge = bridgeOf.find(LowerCase(command.path));
        if (bridge != bridgeOf.end()) wires[bridge->second].push_back(Wire(command));
    }
    return wires;
}

Wires LinuxWires(const sim::SimSgCalls& calls) {
    Wires wires;
    for (const sim::SgLogged& command : calls.Log()) {
        const sim::LoggedCommand line{command.path, command.cdb, command.direction, command.transferLength,
                                      command.dataOut, command.status, false, {}};
        wires[command.target].push_back(Wire(line));
    }
    return wires;
}

TEST(SameBridges, DiscoveryOnLinuxMatchesTheSimulatedWindowsPc) {
    Strings windowsDevices;
    Wires windowsWires;
    {
        qx::testing::SimulatedPc windows(sim::DemoScenarioJson());
        std::vector<TDeviceEntry> table(MaxDevices);
        const int count = DiscoverDevices(table.data());
        for (int i = 0; i < count; ++i) windowsDevices.push_back(KindAndId(table[i], ListLineKind(table[i])));
        windowsWires = WindowsWires(*windows);
    }

    LinuxPc linuxPc(sim::DemoScenarioJson());
    AddDemoBridges(linuxPc);

    const LinuxDeviceTable table = linuxPc.Discover();
    Strings linuxDevices;
    for (int i = 0; i < table.count; ++i) linuxDevices.push_back(KindAndId(table.entries[i], table.devices[i].kind));

    EXPECT_EQ(linuxDevices, windowsDevices);
    EXPECT_EQ(windowsDevices.size(), 4u);
    EXPECT_EQ(LinuxWires(linuxPc.calls), windowsWires);
    EXPECT_EQ(windowsWires.size(), 3u) << "every bridge was asked something";
    EXPECT_TRUE(linuxPc.told.empty());
}

}  // namespace
}  // namespace qx::discovery::sysfs::testing

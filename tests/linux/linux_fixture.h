#pragma once
// A Linux PC for one test: a recorded sysfs tree, simulated bridges that
// answer SG_IO through the stand-in for the kernel, and the SG_IO channel
// installed as the backend.

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "discovery/linux/linux_discovery.h"
#include "platform/backend.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/sg_channel.h"
#include "sim/linux/sim_sg_calls.h"
#include "sim/sim_pc.h"
#include "support/sim_fixture.h"
#include "sim/linux/sysfs_tree.h"

namespace qx::discovery::sysfs::testing {

using sim::SysfsTree;
using sim::Unit;
using sim::UsbStorage;

class LinuxPc {
public:
    // The bridges of a scenario document (its devices and drives are not used).
    explicit LinuxPc(const std::string& bridgesScenario)
        : bridges_(std::make_unique<sim::SimPc>(sim::ParseScenario(bridgesScenario))) {
        calls.ServeTree(tree.Root().string(), tree.Roots().dev, tree.Roots().devFiles);
    }

    SysfsTree tree;
    sim::SimSgCalls calls;
    std::vector<std::string> told;
    platform::linux_sg::SgChannel channel{calls, tree.Roots().sys,
                                          [this](const std::string& message) { told.push_back(message); }};

    // Commands on the node `sg` reach the scenario's bridge `bridge`.
    void Route(const std::string& sg, const std::string& bridge, std::optional<int> volumePort = std::nullopt) {
        calls.Route(tree.Node(sg), *bridges_->FindBridge(bridge), bridge, volumePort);
    }
    // Commands on the node `sg` reach a device that is no bridge.
    void RouteOrdinary(const std::string& sg) { calls.Route(tree.Node(sg), ordinary_, "ordinary"); }

    LinuxDeviceTable Discover() {
        return DiscoverLinuxDevices(
            tree.Roots(), [this](const std::string& message) { told.push_back(message); }, channel);
    }

    [[nodiscard]] std::vector<std::string> Lines(const LinuxDeviceTable& table) const {
        std::vector<std::string> lines;
        for (int i = 0; i < table.count; ++i) lines.push_back(LinuxListLine(table.entries[i], table.devices[i]));
        return lines;
    }

    // The nodes that received any command, each once, in order of first command.
    [[nodiscard]] std::vector<std::string> NodesReached() const {
        std::vector<std::string> nodes;
        for (const sim::SgLogged& command : calls.Log()) {
            const std::string name = command.path.substr(command.path.rfind('/') + 1);
            if (std::find(nodes.begin(), nodes.end(), name) == nodes.end()) nodes.push_back(name);
        }
        return nodes;
    }

private:
    std::unique_ptr<sim::SimPc> bridges_;
    sim::OrdinaryDevice ordinary_;
    platform::linux_sg::LinuxSystem system_;
    platform::ScopedBackend backend_{channel, system_};
};

inline std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The bridge behind each path of a simulated Windows PC, its interfaces and
// its volumes ("\\.\E:"), the paths in lower case.
inline std::map<std::string, std::string> WindowsBridgePaths(const sim::Scenario& scenario) {
    std::map<std::string, std::string> bridgeOf;
    for (const sim::DeviceSpec& device : scenario.devices) {
        if (device.bridge) bridgeOf[LowerCase(device.path)] = *device.bridge;
    }
    for (const sim::DriveSpec& drive : scenario.drives) {
        if (drive.bridge) bridgeOf[LowerCase(std::string("\\\\.\\") + drive.letter + ":")] = *drive.bridge;
    }
    return bridgeOf;
}

// The built-in demo PC's bridges as Linux sees them: the UASP bridge's disk
// and enclosure units, the mass-storage bridge's disk with two partitions,
// the two-bay bridge's two CD-ROM units.
inline const UsbStorage DemoUaspBridge{"2-1", "2f1a", "0753", "2A0B1C0D0E10", "uas", 6,
                                       {{0, PeripheralDisk, "QX", "sg2", true, "sdb", {"sdb1"}},
                                        {1, PeripheralEnclosure, "QX", "sg3", true, "", {}}}};
inline const UsbStorage DemoMassStorageBridge{"2-2", "2f1a", "0753", "3C4D5E6F7A8B", "usb-storage", 7,
                                              {{0, PeripheralDisk, "QX", "sg4", true, "sdc", {"sdc1", "sdc2"}}}};
inline const UsbStorage DemoTwoBayBridge{"2-3", "2f1a", "0713", "00A1B2C3D4E5", "usb-storage", 8,
                                         {{0, PeripheralCdrom, "QX", "sg5", true, "sr0", {}},
                                          {1, PeripheralCdrom, "QX", "sg6", true, "sr1", {}}}};

// The demo bridges beside an NVMe system disk. The LinuxPc must hold the
// demo scenario's bridges.
inline void AddDemoBridges(LinuxPc& pc) {
    pc.tree.AddNvme("nvme0n1");
    pc.tree.Add(DemoUaspBridge);
    pc.tree.Add(DemoMassStorageBridge);
    pc.tree.Add(DemoTwoBayBridge);
    pc.Route("sg2", "uaspBridge");
    pc.Route("sg3", "uaspBridge");
    pc.Route("sg4", "massStorageBridge");
    pc.Route("sg5", "twoBayBridge");
    pc.Route("sg6", "twoBayBridge", 1);
}

}  // namespace qx::discovery::sysfs::testing

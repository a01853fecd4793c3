#pragma once
// A Linux PC for one test: a recorded sysfs tree, simulated bridges that
// answer SG_IO through the stand-in for the kernel, and the SG_IO channel
// installed as the backend.

#include <memory>
#include <string>
#include <vector>

#include "discovery/linux/linux_discovery.h"
#include "discovery/platform/backend.h"
#include "discovery/platform/linux/linux_system.h"
#include "discovery/platform/linux/sg_channel.h"
#include "sim/linux/sim_sg_calls.h"
#include "sim/sim_pc.h"
#include "support/sim_fixture.h"
#include "sysfs_tree.h"

namespace qx::discovery::sysfs::testing {

class LinuxPc {
public:
    // The bridges of a scenario document (its devices and drives are not used).
    explicit LinuxPc(const std::string& bridgesScenario)
        : bridges_(std::make_unique<sim::SimPc>(sim::ParseScenario(bridgesScenario))) {}

    SysfsTree tree;
    sim::SimSgCalls calls;
    std::vector<std::string> told;
    platform::linux_sg::SgChannel channel{calls, [this](const std::string& message) { told.push_back(message); }};

    // Commands on the node `sg` reach the scenario's bridge `bridge`.
    void Route(const std::string& sg, const std::string& bridge, std::optional<int> volumePort = std::nullopt) {
        calls.Route(tree.Node(sg), *bridges_->FindBridge(bridge), bridge, volumePort);
    }
    // Commands on the node `sg` reach a device that is no bridge.
    void RouteOrdinary(const std::string& sg) { calls.Route(tree.Node(sg), ordinary_, "ordinary"); }

    LinuxDeviceTable Discover() {
        return DiscoverLinuxDevices(tree.Roots(), [this](const std::string& message) { told.push_back(message); });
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

}  // namespace qx::discovery::sysfs::testing

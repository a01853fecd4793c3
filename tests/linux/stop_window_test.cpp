// A stop that comes after the stopping channel has looked, but before the
// SG_IO goes, keeps the command from going: the run says that nothing was
// sent after the stop, and so it is. A stop request lasts for the process,
// so each case runs in a child of its own.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>

#include "platform/linux/sg_channel.h"
#include "platform/stop_requests.h"
#include "platform/stopping_channel.h"
#include "sim/bridge.h"
#include "sim/linux/sim_sg_calls.h"
#include "sim/linux/sysfs_tree.h"

namespace qx::platform::linux_sg {
namespace {

// Lets the command pass once the stopping channel has looked, and a stop
// come in just then, as a signal could.
class StopOnTheWay final : public CommandChannel {
public:
    explicit StopOnTheWay(CommandChannel& inner) : inner_(inner) {}
    PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) override {
        NoteStopRequest(SIGINT);
        return inner_.Execute(devicePath, request);
    }
    std::string ErrorText(std::uint32_t code) override { return inner_.ErrorText(code); }
    void EndAction() override { inner_.EndAction(); }
    bool WillSend(const char* devicePath) override { return inner_.WillSend(devicePath); }
    std::string DeviceKey(const char* devicePath) override { return inner_.DeviceKey(devicePath); }

private:
    CommandChannel& inner_;
};

// Whether the command went, after a stop that came on its way: 0 when it
// was held back as stopped, 1 when it was sent, 2 when anything else.
int SendWithAStopOnTheWay(bool inStretch) {
    sim::SysfsTree tree;
    tree.Add({"2-1", "2f1a", "0753", "3C4D5E6F7A8B", "usb-storage", 6, {{0, 0x00, "QX", "sg7", true, "sdb", {}}}});
    const std::string node = tree.Node("sg7");
    sim::Bridge bridge{sim::BridgeSpec{}};
    sim::SimSgCalls calls;
    calls.Route(node, bridge, "bridge");
    SgChannel channel{calls, tree.Roots().sys, nullptr};
    channel.ExpectOnly({{node, SgNodeIdentity{"6:0:0:0", "2f1a", "0753", "3C4D5E6F7A8B", "2-1"}}});
    StopOnTheWay onTheWay(channel);
    StoppingChannel stopping(onTheWay);

    std::uint8_t data[36] = {};
    PassThroughRequest request;
    request.Cdb[0] = 0x12;
    request.Cdb[4] = sizeof data;
    request.CdbLength = 6;
    request.DataBuffer = data;
    request.DataTransferLength = sizeof data;
    std::optional<Stretch> stretch;
    if (inStretch) stretch.emplace();
    const PassThroughResult result = stopping.Execute(node.c_str(), request);
    if (!result.Opened && result.WhyNotSent == NotSent::Stopped && calls.Log().empty()) return 0;
    if (result.Succeeded() && calls.Log().size() == 1) return 1;
    return 2;
}

TEST(StopWindow, AStopBetweenTheLookAndTheSgIoKeepsTheCommandBack) {
    EXPECT_EXIT(std::exit(SendWithAStopOnTheWay(false)), ::testing::ExitedWithCode(0), "");
}

TEST(StopWindow, InsideAStretchTheCommandGoesAllTheSame) {
    EXPECT_EXIT(std::exit(SendWithAStopOnTheWay(true)), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace qx::platform::linux_sg

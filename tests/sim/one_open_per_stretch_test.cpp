// A stretch that must not be cut in two reaches its device through one open,
// made for its first command: another program that opens the device can then
// only fail before the stretch, never between its commands. Outside the
// stretches each command opens the path anew.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "discovery/enumeration.h"
#include "platform/backend.h"
#include "selection/page_write.h"
#include "support/sim_fixture.h"

namespace qx::selection {
namespace {

using qx::testing::SimulatedPc;

constexpr const char* DiskPath = "\\\\?\\usbstor#disk&ven_qx#1#{53f56307}";
constexpr const char* CdromPath = "\\\\?\\usbstor#cdrom&ven_qx#1#{53f56308}";

config::TDeviceEntry EntryAt(const char* path) {
    config::TDeviceEntry entry{};
    std::strcpy(entry.DevicePath, path);
    return entry;
}

// Whether the log's command at `index` came with an open of its own.
bool OpenedFor(const sim::SimPc& pc, std::size_t index) {
    const auto& opens = pc.Opens();
    return std::find(opens.begin(), opens.end(), index) != opens.end();
}

TEST(OneOpenPerStretch, OnlyTheStretchsFirstCommandOpensItsDevice) {
    struct Case {
        const char* name;
        const char* scenario;
        std::function<void()> action;
        std::size_t before;  // commands sent before the stretch, each with its own open
    };
    const Case cases[] = {
        {"page write to its read-backs", R"({"bridges": {"b": {"configPage": {"current": "A1", "saved": "A1"}}},
            "devices": [{"class": "disk", "path": "\\\\?\\usbstor#disk&ven_qx#1#{53f56307}", "bridge": "b"}]})",
         [] { WriteFeaturesCarefully(EntryAt(DiskPath), {config::FlagDisableUasp, 0}, true, false); }, 1},
        {"vendor-mode entry to the last port probe", R"({"bridges": {"b": {"ataPassThrough": true, "portStatus": "44",
            "ports": [{"model": "A", "packet": true}, {"model": "B", "packet": true}]}},
            "devices": [{"class": "cdrom", "path": "\\\\?\\usbstor#cdrom&ven_qx#1#{53f56308}", "bridge": "b"}]})",
         [] {
             config::TDeviceEntry entry = EntryAt(CdromPath);
             discovery::AcceptOpticalBridge(entry);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedPc pc(c.scenario);
        c.action();
        const auto& log = pc->Log();
        ASSERT_GT(log.size(), c.before + 1);
        for (std::size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(OpenedFor(*pc, i), i <= c.before) << "command " << i << " of " << log.size();
        }
        // Let go at the stretch's end: the next command opens again.
        std::uint8_t inquiry[36] = {};
        platform::PassThroughRequest request;
        request.Cdb = {0x12, 0, 0, 0, 36};
        request.CdbLength = 6;
        request.DataBuffer = inquiry;
        request.DataTransferLength = sizeof inquiry;
        platform::Channel().Execute(log.front().path.c_str(), request);
        EXPECT_TRUE(OpenedFor(*pc, pc->Log().size() - 1));
    }
}

}  // namespace
}  // namespace qx::selection

// The bridge's vendor commands against a simulated bridge: the bytes of each
// command, its direction and transfer, the sense recovery after failures, and
// what the bridge is left with.

#include <gtest/gtest.h>

#include <cstring>

#include "support/sim_wire.h"
#include "transport/vendor_commands.h"

namespace qx::transport {
namespace {

using qx::testing::OneBridgeScenario;
using qx::testing::SimulatedPc;
using qx::testing::Wire;

const char* const BridgePath = "\\\\?\\usbstor#disk&ven_qx#1#{53f56307}";
const std::string Sense = "in 03 00 00 00 12 00 00 00 00 00 00 00 len=18 ok";

discovery::TDeviceEntry BridgeEntry() {
    discovery::TDeviceEntry entry{};
    std::strcpy(entry.DevicePath, BridgePath);
    return entry;
}

TEST(VendorMode, EnterAndLeaveCarryTheSignatureAndAreRecorded) {
    SimulatedPc pc(OneBridgeScenario("{}"));
    const sim::Bridge& bridge = *pc->FindBridge("b");
    ASSERT_EQ(EnterVendorMode(BridgeEntry()), 1);
    EXPECT_TRUE(bridge.InVendorMode());
    ASSERT_EQ(LeaveVendorMode(BridgeEntry()), 1);
    EXPECT_FALSE(bridge.InVendorMode());
    EXPECT_EQ(Wire(pc), (std::vector<std::string>{"out FF 04 51 58 55 00 00 00 00 00 00 00 len=0 ok",
                                                  "out FF 04 51 58 AA 00 00 00 00 00 00 00 len=0 ok"}));
}

TEST(VendorMode, RefusalIsFollowedBySenseAndLeavesTheModeUnchanged) {
    SimulatedPc pc(OneBridgeScenario(R"({"vendorMode": "reject"})"));
    const sim::Bridge& bridge = *pc->FindBridge("b");
    EXPECT_EQ(EnterVendorMode(BridgeEntry()), 0);
    EXPECT_EQ(LeaveVendorMode(BridgeEntry()), 0);
    EXPECT_FALSE(bridge.InVendorMode());
    EXPECT_EQ(bridge.PendingSense().key, 0);
    EXPECT_EQ(Wire(pc), (std::vector<std::string>{"out FF 04 51 58 55 00 00 00 00 00 00 00 len=0 fail", Sense,
                                                  "out FF 04 51 58 AA 00 00 00 00 00 00 00 len=0 fail", Sense}));
}

TEST(ChipRevision, AnnouncesEightBytesAndTransfersTheCallersForty) {
    SimulatedPc pc(OneBridgeScenario(R"({"chipRevision": "k713S rev B"})"));
    std::uint8_t buffer[40];
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_EQ(ReadChipRevision(BridgePath, buffer, 40), 1);
    EXPECT_EQ(0, std::memcmp(buffer, "k713S rev B", 11));
    EXPECT_EQ(buffer[39], 0);
    EXPECT_EQ(Wire(pc), (std::vector<std::string>{"in FF 04 30 08 00 00 00 00 00 00 00 00 len=40 ok"}));
}

struct BridgeInfoCase {
    const char* bridgeInfo;
    int result;
    const char* outcome;
};

// The result is byte 8 itself, so a reply whose byte 8 is 0 cannot be told
// from a failure; no failure is followed by sense.
TEST(BridgeInfo, ReturnsByteEightOfTheEighteenByteReply) {
    const BridgeInfoCase cases[] = {{"224", 224, "ok"}, {"0", 0, "ok"}, {"\"reject\"", 0, "fail"}};
    for (const BridgeInfoCase& c : cases) {
        SCOPED_TRACE(c.bridgeInfo);
        SimulatedPc pc(OneBridgeScenario(std::string(R"({"bridgeInfo": )") + c.bridgeInfo + "}"));
        std::uint8_t buffer[18] = {};
        EXPECT_EQ(ReadBridgeInfo(BridgePath, buffer, 18), c.result);
        EXPECT_EQ(Wire(pc),
                  (std::vector<std::string>{std::string("in FF 04 A0 12 00 00 00 00 00 00 00 00 len=18 ") + c.outcome}));
    }
}

TEST(BridgeInfo, ABufferTooShortForByteEightReportsNothing) {
    SimulatedPc pc(OneBridgeScenario(R"({"bridgeInfo": 240})"));
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(ReadBridgeInfo(BridgePath, buffer, 8), 0);
    EXPECT_EQ(Wire(pc), (std::vector<std::string>{"in FF 04 A0 08 00 00 00 00 00 00 00 00 len=8 ok"}));
}

}  // namespace
}  // namespace qx::transport

// The simulated serial flash behaves as a flash behind a bridge does: replies
// only to what was asked, writes only after a settled write enable, nothing
// taken while a status write is in progress.

#include <gtest/gtest.h>

#include "support/sim_fixture.h"
#include "transport/pass_through.h"

namespace qx::sim {
namespace {

using qx::testing::OneBridgeScenario;
using qx::testing::SimulatedPc;

const char* const BridgePath = "\\\\?\\usbstor#disk&ven_qx#1#{53f56307}";

int SendIn(const Bytes& cdb) {
    std::uint8_t reply[4] = {};
    std::uint32_t transferred = 0;
    return transport::ScsiCommandIn(BridgePath, cdb.data(), 12, reply, sizeof reply, transferred);
}

int SendOut(const Bytes& cdb, const Bytes& data = {}) {
    std::uint32_t transferred = 0;
    return transport::ScsiCommandOut(BridgePath, cdb.data(), 12, data.data(), static_cast<std::int32_t>(data.size()),
                                     transferred);
}

const Bytes ReadReply{0xFF, 0x04, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes WriteEnable{0xFF, 0x04, 0x20, 0x01, 0x00, 0x06, 0, 0, 0, 0, 0, 0};
const Bytes WriteStatus{0xFF, 0x04, 0x20, 0x02, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
const Bytes ReadStatus{0xFF, 0x04, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0};

TEST(SimFlash, ReplyWithoutAPrecedingReadIsACommandSequenceError) {
    SimulatedPc pc(OneBridgeScenario(R"({"flash": {"9F": "C2 22 11 00"}})"));
    EXPECT_EQ(SendIn(ReadReply), 0);
    const Sense& sense = pc->FindBridge("b")->PendingSense();
    EXPECT_EQ(sense.key, 0x05);
    EXPECT_EQ(sense.asc, 0x2C);
}

TEST(SimFlash, StatusWriteNeedsItsOpcodeRepeatedAndIsTakenOnceOnly) {
    SimulatedPc pc(OneBridgeScenario(R"({"flash": {"status": "1C", "writeStatusReads": 2}})"));
    const Bridge& bridge = *pc->FindBridge("b");
    ASSERT_EQ(SendOut(WriteEnable), 1);
    EXPECT_EQ(SendOut(WriteStatus, {0x00, 0x00}), 0);
    EXPECT_EQ(bridge.PendingSense().asc, 0x26);
    EXPECT_FALSE(bridge.Flash().pendingStatus);

    ASSERT_EQ(SendOut(WriteStatus, {0x01, 0x00}), 1);
    // A second write while the first is in progress changes nothing.
    ASSERT_EQ(SendOut(WriteStatus, {0x01, 0x9C}), 1);
    std::uint8_t status = 0;
    std::uint32_t transferred = 0;
    std::vector<std::uint8_t> seen;
    for (int i = 0; i < 4; ++i) {
        transport::ScsiCommandIn(BridgePath, ReadStatus.data(), 12, &status, 1, transferred);
        seen.push_back(status);
    }
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x1E, 0x1E, 0x00, 0x00}));
    EXPECT_FALSE(bridge.Flash().writeEnabled);
}

}  // namespace
}  // namespace qx::sim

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

// Equal to the default path of OneBridgeScenario, which is why most tests below pass it no path.
// If one changes, the other must too.
const char* const BridgePath = "\\\\?\\usbstor#disk&ven_qx#1#{53f56307}";
// The line Wire gives for a REQUEST SENSE that succeeds: 0x12 in byte 4 asks for 18 bytes, as does
// len.
const std::string Sense = "in 03 00 00 00 12 00 00 00 00 00 00 00 len=18 ok";

device::TDeviceEntry BridgeEntry() {
    device::TDeviceEntry entry{};
    std::strcpy(entry.DevicePath, BridgePath);
    return entry;
}

TEST(VendorMode, EnterAndLeaveCarryTheSignatureAndAreRecorded) {
    SimulatedPc pc(OneBridgeScenario("{}"));
    // A reference to the live bridge, not a copy, so the checks below see its state change after
    // each command.
    const sim::Bridge& bridge = *pc->FindBridge("b");
    ASSERT_EQ(EnterVendorMode(BridgeEntry()), 1);
    EXPECT_TRUE(bridge.InVendorMode());
    ASSERT_EQ(LeaveVendorMode(BridgeEntry()), 1);
    EXPECT_FALSE(bridge.InVendorMode());
    // The two commands differ in byte 4 alone: 55 enters the mode and AA leaves it. They move no
    // data but are still sent as out.
    EXPECT_EQ(Wire(pc), (std::vector<std::string>{"out FF 04 51 58 55 00 00 00 00 00 00 00 len=0 ok",
                                                  "out FF 04 51 58 AA 00 00 00 00 00 00 00 len=0 ok"}));
}

TEST(VendorMode, RefusalIsFollowedBySenseAndLeavesTheModeUnchanged) {
    SimulatedPc pc(OneBridgeScenario(R"({"vendorMode": "reject"})"));
    const sim::Bridge& bridge = *pc->FindBridge("b");
    EXPECT_EQ(EnterVendorMode(BridgeEntry()), 0);
    EXPECT_EQ(LeaveVendorMode(BridgeEntry()), 0);
    EXPECT_FALSE(bridge.InVendorMode());
    // The refusals left sense pending on the bridge; a key of 0 shows that the REQUEST SENSE after
    // each one collected it.
    EXPECT_EQ(bridge.PendingSense().key, 0);
    // Both functions return 0 for the refusal, although the REQUEST SENSE that follows succeeds;
    // its outcome does not replace the result of the command.
    EXPECT_EQ(Wire(pc), (std::vector<std::string>{"out FF 04 51 58 55 00 00 00 00 00 00 00 len=0 fail", Sense,
                                                  "out FF 04 51 58 AA 00 00 00 00 00 00 00 len=0 fail", Sense}));
}

TEST(ChipRevision, AnnouncesEightBytesAndTransfersTheCallersForty) {
    SimulatedPc pc(OneBridgeScenario(R"({"chipRevision": "k713S rev B"})"));
    std::uint8_t buffer[40];
    // Filled with a value other than zero, so the zero found in the last byte proves that the
    // reply covered all 40 bytes.
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_EQ(ReadChipRevision(BridgePath, buffer, 40), 1);
    // The text has 11 characters, more than the 8 bytes announced in byte 3 of the CDB. It arrives
    // whole because the transfer length decides how much is moved.
    EXPECT_EQ(0, std::memcmp(buffer, "k713S rev B", 11));
    EXPECT_EQ(buffer[39], 0);
    EXPECT_EQ(Wire(pc), (std::vector<std::string>{"in FF 04 30 08 00 00 00 00 00 00 00 00 len=40 ok"}));
}

// One reply and its effect. The bridgeInfo text is pasted into the scenario as JSON, so a number
// stands bare while the word reject brings its own quotes.
struct BridgeInfoCase {
    const char* bridgeInfo;
    int result;
    const char* outcome;
};

// The result is byte 8 itself, so a reply whose byte 8 is 0 cannot be told
// from a failure; no failure is followed by sense.
TEST(BridgeInfo, ReturnsByteEightOfTheEighteenByteReply) {
    // The last two rows return the same 0 and differ just in the logged outcome, which is why that
    // is checked as well.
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

// Eight bytes end at index 7, so there is no byte 8 to return, and the result is 0 even though the
// command succeeded. The CDB announces the caller's length, 08 here and 12 (18 bytes) in the test
// above.
TEST(BridgeInfo, ABufferTooShortForByteEightReportsNothing) {
    SimulatedPc pc(OneBridgeScenario(R"({"bridgeInfo": 240})"));
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(ReadBridgeInfo(BridgePath, buffer, 8), 0);
    EXPECT_EQ(Wire(pc), (std::vector<std::string>{"in FF 04 A0 08 00 00 00 00 00 00 00 00 len=8 ok"}));
}

TEST(FlashCommands, EachCarriesItsBytesDirectionAndTransfer) {
    // Gives each kind of read its own reply, so an answer fetched with the wrong command would
    // show up in the checks below.
    SimulatedPc pc(OneBridgeScenario(
        R"({"flash": {"9F": "C2 22 11 00", "idAB": "05 14 00", "id15": "1F 46 00", "status": "1C"}})"));
    std::uint8_t status = 0;
    std::uint8_t id[4] = {};
    std::uint8_t readId[3] = {};
    std::uint8_t signatureId[3] = {};
    EXPECT_EQ(ReadFlashStatus(BridgePath, status), 1);
    // Takes two commands: the first hands over opcode 9F and moves no data, the second fetches the
    // 4 bytes. They appear below as the FF 04 20 and FF 04 21 lines.
    EXPECT_EQ(SpiReadCommand(BridgePath, 0x9F, id, 4), 1);
    EXPECT_EQ(SpiReadId(BridgePath, readId, 0x15, 0), 1);
    // The last argument ends up in byte 5 of the CDB: 7 is sent as 03 here, and the 0 of the call
    // above as 00.
    EXPECT_EQ(SpiReadId(BridgePath, signatureId, 0xAB, 7), 1);
    EXPECT_EQ(SetFlashOpcodes(BridgePath, TFlashOpcodes{}), 1);
    // 35 divided by 4 is 8 with the remainder dropped, hence 08 in byte 4.
    EXPECT_EQ(SetFlashParameter(BridgePath, 35), 1);
    EXPECT_EQ(FlashWriteEnable(BridgePath), 1);
    // This must follow the write enable, because the simulated flash ignores a status write
    // without one. The two data bytes are the opcode 01 and then the new value 00.
    EXPECT_EQ(FlashWriteStatus(BridgePath, 0x00), 1);

    EXPECT_EQ(status, 0x1C);
    EXPECT_EQ(std::vector<std::uint8_t>(id, id + 4), (std::vector<std::uint8_t>{0xC2, 0x22, 0x11, 0x00}));
    EXPECT_EQ(readId[0], 0x1F);
    EXPECT_EQ(signatureId[0], 0x05);
    // The lines stand in call order. The opcode and parameter settings are sent as two-byte reads
    // although they set something: their values travel in the CDB, not in the data. The one-byte
    // status read shows len=2 because of the carrier.
    EXPECT_EQ(Wire(pc), (std::vector<std::string>{
                            "in FF 04 12 00 00 00 00 00 00 00 00 00 len=2 ok",
                            "in FF 04 20 01 01 9F 00 00 00 00 00 00 len=0 ok",
                            "in FF 04 21 00 00 00 00 00 00 00 00 00 len=4 ok",
                            "in FF 04 15 03 15 00 00 00 00 00 00 00 len=3 ok",
                            "in FF 04 15 03 AB 03 00 00 00 00 00 00 len=3 ok",
                            "in FF 04 24 02 C7 D8 02 FF 01 00 00 00 len=2 ok",
                            "in FF 04 25 02 08 00 00 00 00 00 00 00 len=2 ok",
                            "out FF 04 20 01 00 06 00 00 00 00 00 00 len=0 ok",
                            "out FF 04 20 02 00 01 00 00 00 00 00 00 len=2 data=01 00 ok",
                        }));
    // Checks what the bridge kept, not just what was sent: the four opcodes from bytes 4 to 7, the
    // parameter, and the status value still waiting to take effect.
    const sim::FlashState& flash = pc->FindBridge("b")->Flash();
    EXPECT_EQ(flash.handedOpcodes, (std::array<std::uint8_t, 4>{0xC7, 0xD8, 0x02, 0xFF}));
    EXPECT_EQ(flash.handedParameter, 0x08);
    EXPECT_EQ(flash.pendingStatus, 0x00);
}

// The values 32 to 35 all give 8. The last, 0x420, is 1056; a quarter of it is 264 or 0x108, of
// which the low byte 08 is sent.
TEST(FlashCommands, ParameterIsTheValueOverFourInTheLowByte) {
    SimulatedPc pc(OneBridgeScenario("{}"));
    for (std::uint32_t value : {32u, 33u, 34u, 35u, 0x420u}) SetFlashParameter(BridgePath, value);
    for (const auto& line : Wire(pc)) EXPECT_EQ(line, "in FF 04 25 02 08 00 00 00 00 00 00 00 len=2 ok");
    // Without this count the loop above would also pass on an empty log.
    EXPECT_EQ(pc->Log().size(), 5u);
}

TEST(FlashCommands, ReadOfAnUnlistedOpcodeAnswersZeros) {
    SimulatedPc pc(OneBridgeScenario(R"({"flash": {"9F": "C2 22 11 00"}})"));
    // Starts as ones, so the zeros checked below must have come from the reply.
    std::uint8_t reply[4] = {1, 1, 1, 1};
    ASSERT_EQ(SpiReadCommand(BridgePath, 0x90, reply, 4), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// None of these commands clears sense after a failure, and a read whose first
// step fails sends no second step.
TEST(FlashCommands, RejectedFlashFailsEveryFunctionWithoutSense) {
    SimulatedPc pc(OneBridgeScenario(R"({"flash": "reject"})"));
    // Starts at a value the function has to overwrite even though its read fails.
    std::uint8_t status = 0x55;
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(ReadFlashStatus(BridgePath, status), 0);
    EXPECT_EQ(status, 0x00);  // the carrier was cleared before the request
    EXPECT_EQ(SpiReadCommand(BridgePath, 0x9F, buffer, 4), 0);
    EXPECT_EQ(SpiReadId(BridgePath, buffer, 0x15, 0), 0);
    EXPECT_EQ(SetFlashOpcodes(BridgePath, TFlashOpcodes{}), 0);
    EXPECT_EQ(SetFlashParameter(BridgePath, 32), 0);
    EXPECT_EQ(FlashWriteEnable(BridgePath), 0);
    EXPECT_EQ(FlashWriteStatus(BridgePath, 0x00), 0);
    // Seven calls give seven lines, with no REQUEST SENSE among them. The 9F read shows its FF 04
    // 20 step but not the FF 04 21 that would fetch the data.
    EXPECT_EQ(Wire(pc), (std::vector<std::string>{
                            "in FF 04 12 00 00 00 00 00 00 00 00 00 len=2 fail",
                            "in FF 04 20 01 01 9F 00 00 00 00 00 00 len=0 fail",
                            "in FF 04 15 03 15 00 00 00 00 00 00 00 len=3 fail",
                            "in FF 04 24 02 C7 D8 02 FF 01 00 00 00 len=2 fail",
                            "in FF 04 25 02 08 00 00 00 00 00 00 00 len=2 fail",
                            "out FF 04 20 01 00 06 00 00 00 00 00 00 len=0 fail",
                            "out FF 04 20 02 00 01 00 00 00 00 00 00 len=2 data=01 00 fail",
                        }));
}

// What is sent before the poll under test. StatusWithoutEnable writes the status register with no
// write enable first, which the simulated flash ignores.
enum class Prelude { None, WriteEnable, WriteEnableAndStatus, StatusWithoutEnable };
enum class Poll { Status02, Idle };

// One poll and its expected cost. In these cases sleptMs is 10 times one less than statusReads,
// since the first read is not preceded by a sleep: 6 reads take 50 ms and the full 301 take 3000
// ms.
struct PollCase {
    const char* name;
    std::string bridge;
    Prelude prelude;
    Poll poll;
    int result;
    std::size_t statusReads;
    std::uint64_t sleptMs;
    std::uint8_t statusAfter;  // the register the flash holds afterwards
};

// GoogleTest finds this through the namespace of PollCase and uses it to print the parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

class FlashPoll : public ::testing::TestWithParam<PollCase> {};

// Reads are counted from the log, time from the simulated clock: a poll sleeps
// 10 ms before every re-read and never before the first read.
TEST_P(FlashPoll, ReadsAndSleepsUntilTheStateHoldsOrThreeHundredRereads) {
    const PollCase& c = GetParam();
    SimulatedPc pc(OneBridgeScenario(c.bridge));
    if (c.prelude == Prelude::WriteEnable || c.prelude == Prelude::WriteEnableAndStatus) {
        FlashWriteEnable(BridgePath);
    }
    if (c.prelude == Prelude::WriteEnableAndStatus) {
        // The latch has to be visible before the status write goes out, or the case would not
        // start from an accepted write. If it does not show, the case stops here.
        ASSERT_EQ(WaitFlashStatus(BridgePath, 0x02), 1);
    }
    if (c.prelude == Prelude::WriteEnableAndStatus || c.prelude == Prelude::StatusWithoutEnable) {
        FlashWriteStatus(BridgePath, 0x00);
    }
    // Drops the prelude's commands, which include status reads of its own, so that the counts
    // below cover just the poll. The clock is not reset, hence the start value taken next.
    pc->ClearLog();
    const std::uint64_t start = pc->ClockMs();

    const int result = c.poll == Poll::Status02 ? WaitFlashStatus(BridgePath, 0x02) : WaitFlashIdle(BridgePath);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(pc->ClockMs() - start, c.sleptMs);
    // The number of commands equals the number of status reads, because the next line requires the
    // same status CDB in each entry.
    ASSERT_EQ(pc->Log().size(), c.statusReads);
    for (const auto& cdb : pc.Cdbs()) EXPECT_EQ(cdb, "FF 04 12 00 00 00 00 00 00 00 00 00");
    // The register is compared just for a bridge whose description has a flash.
    if (const sim::Bridge* bridge = pc->FindBridge("b"); bridge->Description().flash) {
        EXPECT_EQ(bridge->Flash().status, c.statusAfter);
    }
}

// The rows pin the limit from both sides. With writeEnableReads at 300 the latch shows on read
// 301, the last one made; with 301 it comes one read too late and the result is 0. A failing read
// counts as the cleared value 0, so the idle poll ends at once with 1 while the latch poll runs
// its full 3000 ms. The case names become test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Timing, FlashPoll,
    ::testing::Values(
        PollCase{"LatchAtOnce", R"({"flash": {"status": "1C"}})", Prelude::WriteEnable, Poll::Status02, 1, 1, 0, 0x1C},
        PollCase{"LatchAfterFiveReads", R"({"flash": {"status": "1C", "writeEnableReads": 5}})", Prelude::WriteEnable,
                 Poll::Status02, 1, 6, 50, 0x1C},
        PollCase{"LatchNeverSet", R"({"flash": {"status": "1C"}})", Prelude::None, Poll::Status02, 0, 301, 3000,
                 0x1C},
        PollCase{"LatchShowsOnTheLastReread", R"({"flash": {"writeEnableReads": 300}})", Prelude::WriteEnable,
                 Poll::Status02, 1, 301, 3000, 0x00},
        PollCase{"LatchOneReadTooLate", R"({"flash": {"writeEnableReads": 301}})", Prelude::WriteEnable,
                 Poll::Status02, 0, 301, 3000, 0x00},
        PollCase{"IdleAtOnce", R"({"flash": {"status": "1C"}})", Prelude::WriteEnableAndStatus, Poll::Idle, 1, 1, 0,
                 0x00},
        PollCase{"IdleAfterThreeReads", R"({"flash": {"status": "1C", "writeStatusReads": 3}})",
                 Prelude::WriteEnableAndStatus, Poll::Idle, 1, 4, 30, 0x00},
        PollCase{"StatusWriteWithoutEnableIsIgnored", R"({"flash": {"status": "1C"}})", Prelude::StatusWithoutEnable,
                 Poll::Idle, 0, 301, 3000, 0x1C},
        PollCase{"FailingReadIsIdle", R"({"flash": "reject"})", Prelude::None, Poll::Idle, 1, 1, 0, 0x00},
        PollCase{"FailingReadNeverShowsTheLatch", R"({"flash": "reject"})", Prelude::None, Poll::Status02, 0, 301,
                 3000, 0x00}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlashPoll, UnopenablePathIsIdleWithoutACommand) {
    SimulatedPc pc(R"({"bridges": {"b": {}}, "devices": [{"class": "disk", "path": "p", "bridge": "b",
                                                           "unopenable": true}]})");
    // A result of 1 does not mean that a device answered: the path cannot be opened, the status
    // stays 0, and that reads as idle on the first try.
    EXPECT_EQ(WaitFlashIdle("p"), 1);
    EXPECT_EQ(WaitFlashStatus("p", 0x02), 0);
    EXPECT_TRUE(pc->Log().empty());
    // The whole time belongs to the latch poll, 300 sleeps of 10 ms; the idle poll before it did
    // not sleep. Failed opens count as tries although they log no command.
    EXPECT_EQ(pc->ClockMs(), 3000u);
}

}  // namespace
}  // namespace qx::transport

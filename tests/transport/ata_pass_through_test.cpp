// The ATA pass-through commands: the CDB each one builds, how its data
// travels, and what counts as success.

#include <gtest/gtest.h>

#include <cstring>

#include "support/sim_fixture.h"
#include "transport/ata_pass_through.h"

namespace qx::transport {
namespace {

using qx::testing::SimulatedPc;

// Once the compiler has read its escapes, this is the same path that Scenario writes as JSON text.
// The two must stay equal, or calls made with it would name a device the simulated PC does not
// have.
constexpr const char* BridgePath = "\\\\?\\usbstor#cdrom&ven_qx#1#{53f56308}";

// Wraps one bridge description in a PC where that bridge can be reached two ways: by its cdrom
// device path, and by drive letter E on port 0. The literal is raw, so its doubled backslashes are
// JSON escapes and reach the parser as written.
std::string Scenario(const std::string& bridge) {
    return R"({"bridges": {"b": )" + bridge + R"(},
        "devices": [{"class": "cdrom", "path": "\\\\?\\usbstor#cdrom&ven_qx#1#{53f56308}", "bridge": "b"}],
        "drives": [{"letter": "E", "bridge": "b", "port": 0}]})";
}

// The entry is value-initialised, so everything but the path is zero; the calls under test get
// nothing else to go by.
TDeviceEntry BridgeEntry() {
    TDeviceEntry entry{};
    std::strcpy(entry.DevicePath, BridgePath);
    return entry;
}

TEST(AtaPassThrough, ProbeAndRegisterReadCdbs) {
    SimulatedPc pc(Scenario(R"({"ataPassThrough": true, "portStatus": "44"})"));
    const TDeviceEntry entry = BridgeEntry();
    // The 0xEE fill marks bytes that nobody wrote, so an untouched byte can be told from a zero
    // that was delivered.
    std::uint8_t probe[2] = {0xEE, 0xEE};
    std::uint8_t status[4] = {0, 0xEE, 0xEE, 0xEE};

    EXPECT_EQ(ProbeAtaPassThrough(entry, probe), 1);
    EXPECT_NE(ReadBridgeRegister(entry, status, PortStatusRegister, 1), 0);
    EXPECT_EQ(status[0], 0x44);
    EXPECT_EQ(status[1], 0xEE) << "a one-byte read travels through a carrier, not the caller's buffer";
    // Unknown register: the bridge refuses it; the CDB carries only the low 16 bits of the length.
    std::vector<std::uint8_t> big(0x11234);
    EXPECT_EQ(ReadBridgeRegister(entry, big.data(), 0x12345, 0x11234), 0);

    // In the register reads, bytes 3 and 4 hold the length and bytes 6 and 7 the register, high
    // byte first. Register 0x12345 therefore goes out as 23 45 and length 0x11234 as 12 34.
    EXPECT_EQ(pc.Cdbs(), (std::vector<std::string>{
                             "DF 10 00 00 02 00 00 00 00 00 00 FF",
                             "DF 10 00 00 01 00 72 0F 00 00 00 FD",
                             "DF 10 00 12 34 00 23 45 00 00 00 FD",
                         }));
    // The CDB announces 1 byte but the request moves 2, because a one-byte read is widened on its
    // way to the device. The longer read below keeps its full length of 0x11234, although its CDB
    // holds just 0x1234.
    EXPECT_EQ(pc->Log()[1].transferLength, 2u);
    EXPECT_EQ(pc->Log()[2].transferLength, 0x11234u);
    for (const auto& command : pc->Log()) EXPECT_EQ(command.direction, platform::DataDirection::In);
}

// Gives several fields values wider than their CDB bytes, to show that the excess is cut off and
// does not spill into a neighbouring byte.
TEST(AtaPassThrough, TaskfileFieldsGoToTheirBytes) {
    SimulatedPc pc(Scenario(R"({"ataPassThrough": true})"));
    std::uint8_t buffer[4] = {1, 2, 3, 4};
    TAtaTaskfile taskfile{};
    taskfile.DataFromDevice = 0;
    taskfile.DataLength = 0x1234567;  // bits above 23 are dropped
    // One bit too many for a byte: 0x1FF must arrive as FF, and likewise 0x102 as 02 and 0x1305 as
    // 05.
    taskfile.Features = 0x1FF;
    taskfile.SectorCount = 0x102;
    taskfile.LbaLow = 0x3;
    taskfile.LbaMid = 0x4;
    taskfile.LbaHigh = 0x1305;
    taskfile.Device = 0xB0;
    taskfile.Command = 0x35;
    EXPECT_EQ(AtaTaskfileCommand(BridgePath, taskfile, buffer, 4), 0);  // the bridge reads only
    // Any nonzero value should select reading, so 7 is used instead of 1; byte 1 of the CDB then
    // becomes 10, where the write had 00.
    taskfile.DataFromDevice = 7;
    taskfile.DataLength = 512;
    AtaTaskfileCommand(BridgePath, taskfile, buffer, 4);

    // An assertion and not an expectation, since the lines below index both entries. The refused
    // write is logged too, with the four bytes it carried.
    ASSERT_EQ(pc->Log().size(), 2u);
    EXPECT_EQ(pc.Cdbs()[0], "DF 00 23 45 67 FF 02 03 04 05 B0 35");
    EXPECT_EQ(pc->Log()[0].direction, platform::DataDirection::Out);
    EXPECT_EQ(pc->Log()[0].dataOut, (sim::Bytes{1, 2, 3, 4}));
    EXPECT_EQ(pc.Cdbs()[1], "DF 10 00 02 00 FF 02 03 04 05 B0 35");
    EXPECT_EQ(pc->Log()[1].direction, platform::DataDirection::In);
    EXPECT_EQ(pc->Log()[1].transferLength, 4u) << "the transfer length comes from the caller, not the record";
}

// Runs the check against a drive that answers C2, one that answers 2C and one that refuses. The
// last two give the same 0, so a caller of CheckSmartStatus cannot tell them apart.
TEST(AtaPassThrough, SmartStatusSucceedsOnlyForC2) {
    struct Case {
        const char* smart;
        int result;
    };
    for (const Case& c : {Case{"C2", 1}, Case{"2C", 0}, Case{"reject", 0}}) {
        SimulatedPc pc(Scenario(std::string(R"({"ataPassThrough": true, "ports": [{"smart": ")") + c.smart +
                                R"("}, null]})"));
        // Goes in by drive letter, which the scenario's drives entry ties to port 0 of the bridge.
        EXPECT_EQ(CheckSmartStatus("\\\\.\\E:"), c.result) << c.smart;
        // These are the ATA registers of SMART RETURN STATUS: feature DA, signature 4F C2, device
        // A0 and command B0.
        EXPECT_EQ(pc.Cdbs(), std::vector<std::string>{"DF 10 00 00 01 DA 00 00 4F C2 A0 B0"});
        EXPECT_EQ(pc->Log()[0].path, "\\\\.\\E:");
        EXPECT_EQ(pc->Log()[0].transferLength, 2u);
    }
}

// The status of either port's drive, as the drive answered it.
TEST(AtaPassThrough, SmartReturnStatusOfEachPort) {
    SimulatedPc pc(Scenario(R"({"ataPassThrough": true, "ports": [{"smart": "C2"}, {"smart": "2C"}]})"));
    std::uint8_t status = 0xEE;
    // Here 1 means that the drive answered, whatever it said; the answer is in status. The 2C
    // below also returns 1, where CheckSmartStatus turns it into 0.
    EXPECT_EQ(ReadSmartReturnStatus(BridgePath, 0xA0, status), 1);
    EXPECT_EQ(status, 0xC2);
    // The device byte picks the port: A0 reaches the first drive and B0 the second. It lands in
    // byte 10, the one place where the two CDBs differ.
    EXPECT_EQ(ReadSmartReturnStatus(BridgePath, 0xB0, status), 1);
    EXPECT_EQ(status, 0x2C);
    EXPECT_EQ(pc.Cdbs(), (std::vector<std::string>{"DF 10 00 00 01 DA 00 00 4F C2 A0 B0",
                                                   "DF 10 00 00 01 DA 00 00 4F C2 B0 B0"}));
}

TEST(AtaPassThrough, NoReplyWithoutPassThroughAndNoRequestSense) {
    SimulatedPc pc(Scenario(R"({"ataPassThrough": false, "portStatus": "44"})"));
    std::uint8_t buffer[2] = {};
    EXPECT_EQ(ProbeAtaPassThrough(BridgeEntry(), buffer), 0);
    EXPECT_EQ(ReadBridgeRegister(BridgeEntry(), buffer, PortStatusRegister, 1), 0);
    EXPECT_EQ(CheckSmartStatus(BridgePath), 0);
    // Three calls leave exactly three commands, so no REQUEST SENSE was sent after the refusals.
    EXPECT_EQ(pc->Log().size(), 3u);
    for (const auto& command : pc->Log()) EXPECT_EQ(command.status, sim::CommandStatus::CheckCondition);
}

}  // namespace
}  // namespace qx::transport

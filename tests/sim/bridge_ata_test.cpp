// The simulated bridge's ATA pass-through: IDENTIFY data laid out as the ATA
// command set does it, which drive answers which command, and how a volume
// path reaches only its own drive.

#include <gtest/gtest.h>

#include "support/sim_fixture.h"

namespace qx::sim {
namespace {

using qx::testing::SimulatedPc;

const char* const TwoPortPc = R"({
    "bridges": {"b": {"ataPassThrough": true, "portStatus": "44", "ports": [
        {"model": "QX SSD 480", "serial": "S1234", "firmware": "FW1", "smart": "2C"},
        {"model": "QX DVD", "serial": "D77", "firmware": "1.00", "packet": true}]}},
    "devices": [{"class": "cdrom", "path": "cd", "bridge": "b"}],
    "drives": [{"letter": "E", "bridge": "b", "port": 0}, {"letter": "F", "bridge": "b", "port": 1}]})";

struct Answer {
    bool good;
    Bytes data;
};

Answer Send(const char* path, std::uint8_t features, std::uint8_t device, std::uint8_t command) {
    platform::PassThroughRequest request;
    const std::uint8_t lbaMid = command == 0xB0 ? 0x4F : 0, lbaHigh = command == 0xB0 ? 0xC2 : 0;
    request.Cdb = {0xDF, 0x10, 0x00, 0x02, 0x00, features, 0, 0, lbaMid, lbaHigh, device, command};
    request.CdbLength = 12;
    Answer answer{false, Bytes(512, 0)};
    request.DataBuffer = answer.data.data();
    request.DataTransferLength = 512;
    answer.good = platform::Channel().Execute(path, request).Succeeded();
    return answer;
}

// The text of `words` IDENTIFY words from `first`: high byte first in each word.
std::string AtaString(const Bytes& data, int first, int words) {
    std::string text;
    for (int w = first; w < first + words; ++w) {
        text += static_cast<char>(data[static_cast<std::size_t>(2 * w + 1)]);
        text += static_cast<char>(data[static_cast<std::size_t>(2 * w)]);
    }
    return text;
}

TEST(BridgeAta, IdentifyDataFollowsTheAtaLayout) {
    SimulatedPc pc(TwoPortPc);
    const Answer ata = Send("cd", 0, 0xA0, 0xEC);
    const Answer packet = Send("cd", 0, 0xB0, 0xA1);
    ASSERT_TRUE(ata.good);
    ASSERT_TRUE(packet.good);
    EXPECT_EQ(AtaString(ata.data, 10, 10), "S1234               ");
    EXPECT_EQ(AtaString(ata.data, 23, 4), "FW1     ");
    EXPECT_EQ(AtaString(ata.data, 27, 20), std::string("QX SSD 480") + std::string(30, ' '));
    EXPECT_EQ(ata.data[27 * 2], 'X') << "byte-swapped per word";
    EXPECT_EQ(ata.data[1] & 0x80, 0);
    EXPECT_EQ(packet.data[1] & 0x80, 0x80) << "word 0 bit 15 marks a packet device";
    EXPECT_EQ(AtaString(packet.data, 27, 20).substr(0, 8), "QX DVD  ");
}

TEST(BridgeAta, WhichCommandsEachDriveAnswers) {
    struct Case {
        const char* path;
        std::uint8_t features;
        std::uint8_t device;
        std::uint8_t command;
        bool good;
    };
    const Case cases[] = {
        {"cd", 0, 0xA0, 0xA1, false},     // an ATA drive aborts IDENTIFY PACKET DEVICE
        {"cd", 0, 0xB0, 0xEC, false},     // a packet drive aborts IDENTIFY DEVICE
        {"\\\\.\\E:", 0, 0xA0, 0xEC, true},   // a volume answers for its own port
        {"\\\\.\\E:", 0, 0xB0, 0xA1, false},  // and not for the other one
        {"\\\\.\\F:", 0, 0xB0, 0xA1, true},
        {"\\\\.\\F:", 0, 0xA0, 0xEC, false},
        {"cd", 0xDA, 0xA0, 0xB0, true},   // SMART RETURN STATUS
        {"cd", 0xD0, 0xA0, 0xB0, false},  // other SMART features are not supported
        {"cd", 0, 0xA0, 0x25, false},     // nor other ATA commands
    };
    SimulatedPc pc(TwoPortPc);
    for (const Case& c : cases) {
        EXPECT_EQ(Send(c.path, c.features, c.device, c.command).good, c.good)
            << c.path << " device " << int(c.device) << " command " << int(c.command);
    }
    EXPECT_EQ(pc->FindBridge("b")->PendingSense().key, 0x0B) << "an abort leaves ABORTED COMMAND pending";
}

TEST(BridgeAta, SmartThroughAVolumeAnswersForTheVolumesDrive) {
    SimulatedPc pc(TwoPortPc);
    // Both sent to device 0xA0, as the SMART check always does.
    EXPECT_EQ(Send("\\\\.\\E:", 0xDA, 0xA0, 0xB0).data[0], 0x2C);
    EXPECT_EQ(Send("\\\\.\\F:", 0xDA, 0xA0, 0xB0).data[0], 0xC2);
}

TEST(BridgeAta, EmptyPortAndDisabledPassThroughFail) {
    SimulatedPc pc(R"({"bridges": {"one": {"ataPassThrough": true, "ports": [{"model": "M"}, null]},
                                   "off": {"ataPassThrough": false, "portStatus": "04", "ports": [{"model": "M"}, null]}},
        "devices": [{"class": "cdrom", "path": "one", "bridge": "one"}, {"class": "cdrom", "path": "off", "bridge": "off"}]})");
    EXPECT_FALSE(Send("one", 0, 0xB0, 0xEC).good);
    EXPECT_FALSE(Send("one", 0, 0xB0, 0xA1).good);
    EXPECT_FALSE(Send("off", 0, 0xA0, 0xEC).good);
    EXPECT_EQ(pc->FindBridge("off")->PendingSense().key, 0x05);
}

}  // namespace
}  // namespace qx::sim

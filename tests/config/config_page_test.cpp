// Reading and writing the configuration page against the simulated bridge.

#include <gtest/gtest.h>

#include <cstring>

#include "config/config_page.h"
#include "support/sim_fixture.h"

namespace qx::config {
namespace {

using qx::testing::SimulatedPc;

// The same strings as the two device paths in TwoBridges once JSON has unescaped them. Change one
// side alone and the entry no longer names a simulated device.
constexpr const char* UsbPath = "\\\\?\\usbstor#disk&ven_qx#1";
constexpr const char* UaspPath = "\\\\?\\scsi#disk&ven_qx#2";

// Only the path and the UASP mark are set; value initialisation leaves the other fields zero. The
// mark comes from the caller and isn't derived from the path, so each call must pair them itself.
// The copy has no bound: the path must fit DevicePath.
TDeviceEntry EntryFor(const char* path, int uasp) {
    TDeviceEntry entry{};
    std::strcpy(entry.DevicePath, path);
    entry.IsUasp = uasp;
    return entry;
}

// One bridge, "b", reached through two disk paths, so a test can send to the same bridge as a USB
// or as a UASP device. The argument is pasted in unquoted and must be a complete JSON object; "{}"
// sets nothing.
std::string TwoBridges(const std::string& bridgeJson) {
    return R"({"bridges": {"b": )" + bridgeJson + R"(},
        "devices": [{"class": "disk", "path": "\\\\?\\usbstor#disk&ven_qx#1", "bridge": "b"},
                    {"class": "disk", "path": "\\\\?\\scsi#disk&ven_qx#2", "bridge": "b"}]})";
}

// Byte 2 of the CDB is the page control shifted left by six, joined with page 0x20: for 2, 0x80 |
// 0x20 = 0xA0. Values above 3 lose their upper bits in the byte, so 4 gives the same CDB as 0, and
// 5 the same as 1.
TEST(ConfigPage, ReadSendsModeSenseWithPageControlInTwoHighBits) {
    SimulatedPc pc(TwoBridges("{}"));
    const TDeviceEntry entry = EntryFor(UsbPath, 0);
    const std::pair<std::uint8_t, std::string> cases[] = {
        {0, "1A 08 20 00 40 00"}, {1, "1A 08 60 00 40 00"}, {2, "1A 08 A0 00 40 00"},
        {3, "1A 08 E0 00 40 00"}, {4, "1A 08 20 00 40 00"}, {5, "1A 08 60 00 40 00"},
    };
    for (const auto& [pageControl, cdb] : cases) {
        // Without this, entry 0 of the log would stay the first case's command.
        pc->ClearLog();
        std::uint8_t buffer[ConfigReadLength] = {};
        ASSERT_EQ(ReadConfigPage(entry, buffer, ConfigReadLength, pageControl), 1);
        ASSERT_EQ(pc->Log().size(), 1u);
        EXPECT_EQ(pc.Cdbs()[0], cdb);
        EXPECT_EQ(pc->Log()[0].direction, platform::DataDirection::In);
        // The CDB's own length byte is a fixed 0x40, which is 64, while the transfer is the 40
        // bytes passed as ConfigReadLength.
        EXPECT_EQ(pc->Log()[0].transferLength, 40u) << "transfer length is the caller's, not the allocation length";
    }
}

// In byte 1, 0x10 is the page format bit and stays set; the last argument switches only the save
// bit, 0x01. Byte 4, 0x0C, is the list's 12 bytes.
TEST(ConfigPage, WriteSendsModeSelectWithSaveBitAndTwelveBytes) {
    SimulatedPc pc(TwoBridges("{}"));
    const TDeviceEntry entry = EntryFor(UsbPath, 0);
    std::uint8_t list[ConfigParameterListLength];
    BuildConfigParameterList(FlagDisableUasp, list);
    ASSERT_EQ(WriteConfigPage(entry, list, ConfigParameterListLength, 1), 1);
    ASSERT_EQ(WriteConfigPage(entry, list, ConfigParameterListLength, 0), 1);
    EXPECT_EQ(pc.Cdbs(), (std::vector<std::string>{"15 11 00 00 0C 00", "15 10 00 00 0C 00"}));
    EXPECT_EQ(pc->Log()[0].direction, platform::DataDirection::Out);
    // A four-byte header of zeros, page code 0x20, page length 6, then the page's six bytes, with
    // the flags at offset 8.
    EXPECT_EQ(SimulatedPc::Hex(pc->Log()[0].dataOut), "00 00 00 00 20 06 30 00 10 00 00 00");
}

TEST(ConfigPage, ParameterListIsFixedApartFromTheFlagByte) {
    std::uint8_t list[ConfigParameterListLength];
    // The filler makes a byte that the builder leaves unwritten show up as EE.
    std::memset(list, 0xEE, sizeof list);
    BuildConfigParameterList(0, list);
    EXPECT_EQ(SimulatedPc::Hex({list, list + 12}), "00 00 00 00 20 06 30 00 00 00 00 00");
    BuildConfigParameterList(FlagDisableAutoPower | FlagDisableU1U2 | FlagDisableUasp | FlagDisableCdrom |
                                 FlagDisableSes,
                             list);
    EXPECT_EQ(list[8], 0xB3);
}

TEST(ConfigPage, ProblemOfAPageReadNamesWhatIsWrong) {
    // The first byte counts what follows it: a four-byte header and an eight-byte page need at
    // least 11, 0x0B. A larger value such as 0xFF passes, 0x0A falls one short. Bit 7 of the page
    // code byte is ignored, bit 6 is not.
    const std::pair<std::string, std::string> cases[] = {
        {"0B 00 00 00 20 06", ""},
        {"0B 00 00 00 A0 06", ""},  // PS only says the page can be saved
        {"FF 00 00 00 20 06", ""},
        {"0A 00 00 00 20 06", "mode data length 10 does not cover the 8-byte page"},
        {"0B 00 00 08 20 06", "block descriptor length 8, not 0"},
        {"0B 00 00 00 21 06", "page code byte 0x21, not page 0x20"},
        {"0B 00 00 00 60 06", "page code byte 0x60, not page 0x20"},  // SPF: a sub-page layout
        {"0B 00 00 00 20 0A", "page length 10, not 6"},
    };
    for (const auto& [head, problem] : cases) {
        SCOPED_TRACE(head);
        std::uint8_t modeData[ConfigReadLength] = {};
        // Each byte takes three characters of the text, two digits and a space, so byte i starts
        // at 3 * i. Bytes past the sixth stay zero.
        for (std::size_t i = 0; i < 6; ++i) modeData[i] = static_cast<std::uint8_t>(std::stoi(head.substr(3 * i, 2), nullptr, 16));
        EXPECT_EQ(ConfigPageProblem(modeData), problem);
    }
}

TEST(ConfigPage, WriteThenReadEachPageControlReturnsWhatTheBridgeHolds) {
    SimulatedPc pc(TwoBridges(
        R"({"configPage": {"current": "00", "saved": "01", "default": "02", "changeable": "B3",
                           "parameters": "31 01 02 03 04"}})"));
    const TDeviceEntry entry = EntryFor(UsbPath, 0);
    std::uint8_t list[ConfigParameterListLength];
    BuildConfigParameterList(FlagDisableUasp | FlagDisableSes, list);

    // Without SP the saved value stays; with SP it follows.
    ASSERT_EQ(WriteConfigPage(entry, list, ConfigParameterListLength, 0), 1);
    std::uint8_t data[ConfigReadLength];
    // Only the current value, page control 0, has taken the written 0x11; the other three are
    // still the scenario's.
    const std::pair<std::uint8_t, std::uint8_t> afterPlainWrite[] = {{0, 0x11}, {1, 0xB3}, {2, 0x02}, {3, 0x01}};
    for (const auto& [pageControl, flags] : afterPlainWrite) {
        // Refilled before each read, so that flags left by the previous one can't pass for an
        // answer.
        std::memset(data, 0xEE, sizeof data);
        ASSERT_EQ(ReadConfigPage(entry, data, ConfigReadLength, pageControl), 1);
        EXPECT_EQ(ExtractFeatureFlags(data), flags) << "page control " << int(pageControl);
    }
    ASSERT_EQ(WriteConfigPage(entry, list, ConfigParameterListLength, 1), 1);
    ASSERT_EQ(ReadConfigPage(entry, data, ConfigReadLength, 3), 1);
    EXPECT_EQ(ExtractFeatureFlags(data), 0x11);
    // The write replaced the page parameters too: it is no read-modify-write.
    EXPECT_EQ(SimulatedPc::Hex({data, data + 12}), "0B 00 00 00 20 06 30 00 11 00 00 00");
}

// The list asks for 0x11 where 0x10 is current, so the one bit that differs, 0x01, is locked. That
// is enough to refuse the whole write.
TEST(ConfigPage, UnchangeableBitRefusedAndNothingChanges) {
    SimulatedPc pc(TwoBridges(R"({"configPage": {"current": "10", "changeable": "10"}})"));
    const TDeviceEntry entry = EntryFor(UsbPath, 0);
    std::uint8_t list[ConfigParameterListLength];
    BuildConfigParameterList(FlagDisableUasp | FlagDisableSes, list);
    EXPECT_EQ(WriteConfigPage(entry, list, ConfigParameterListLength, 1), 0);
    std::uint8_t data[ConfigReadLength] = {};
    ASSERT_EQ(ReadConfigPage(entry, data, ConfigReadLength, 0), 1);
    EXPECT_EQ(ExtractFeatureFlags(data), 0x10);
}

// The list asks to clear 0x10 and to set 0x01. Only 0x10 may change, so it is cleared, 0x01 stays
// clear and the result is 0x00. The write still returns 1: success doesn't prove that the flags
// were taken, only reading them back does.
TEST(ConfigPage, BridgeKeepingLockedBitsAcceptsTheWriteAndAppliesOnlyChangeableBits) {
    SimulatedPc pc(TwoBridges(R"({"configPage": {"current": "10", "changeable": "10", "lockedBits": "keep"}})"));
    const TDeviceEntry entry = EntryFor(UsbPath, 0);
    std::uint8_t list[ConfigParameterListLength];
    BuildConfigParameterList(FlagDisableSes, list);
    EXPECT_EQ(WriteConfigPage(entry, list, ConfigParameterListLength, 1), 1);
    std::uint8_t data[ConfigReadLength] = {};
    ASSERT_EQ(ReadConfigPage(entry, data, ConfigReadLength, 0), 1);
    EXPECT_EQ(ExtractFeatureFlags(data), 0x00);
    // The write had the save bit set, so the saved value is held to the same mask.
    ASSERT_EQ(ReadConfigPage(entry, data, ConfigReadLength, 3), 1);
    EXPECT_EQ(ExtractFeatureFlags(data), 0x00);
}

// The entry's IsUasp decides whether a failed command is followed by REQUEST SENSE, opcode 03,
// here with room for 0x12 = 18 bytes. Both paths lead to bridge "b", so its pending sense shows
// the difference.
TEST(ConfigPage, FailureIsFollowedByRequestSenseUnlessUasp) {
    SimulatedPc pc(TwoBridges(R"({"reject": ["1A", "15"]})"));
    std::uint8_t data[ConfigReadLength] = {};
    std::uint8_t list[ConfigParameterListLength];
    BuildConfigParameterList(0, list);

    EXPECT_EQ(ReadConfigPage(EntryFor(UsbPath, 0), data, ConfigReadLength, 0), 0);
    EXPECT_EQ(WriteConfigPage(EntryFor(UsbPath, 0), list, ConfigParameterListLength, 1), 0);
    EXPECT_EQ(pc.Cdbs(), (std::vector<std::string>{"1A 08 20 00 40 00", "03 00 00 00 12 00 00 00 00 00 00 00",
                                                   "15 11 00 00 0C 00", "03 00 00 00 12 00 00 00 00 00 00 00"}));
    EXPECT_EQ(pc->FindBridge("b")->PendingSense().key, 0) << "REQUEST SENSE cleared the pending sense";

    pc->ClearLog();
    EXPECT_EQ(ReadConfigPage(EntryFor(UaspPath, 1), data, ConfigReadLength, 0), 0);
    EXPECT_EQ(WriteConfigPage(EntryFor(UaspPath, 1), list, ConfigParameterListLength, 1), 0);
    EXPECT_EQ(pc.Cdbs(), (std::vector<std::string>{"1A 08 20 00 40 00", "15 11 00 00 0C 00"}));
    // Key 5 is ILLEGAL REQUEST, left by the rejected commands because nothing fetched it.
    EXPECT_EQ(pc->FindBridge("b")->PendingSense().key, 5) << "sense stays pending on a UASP device";
}

// A path that can't be opened returns 0 just as a rejected command does; the empty log tells the
// two apart.
TEST(ConfigPage, UnopenablePathSendsNothing) {
    SimulatedPc pc(R"({"devices": [{"class": "disk", "path": "\\\\?\\usbstor#gone", "unopenable": true}]})");
    std::uint8_t data[ConfigReadLength] = {};
    EXPECT_EQ(ReadConfigPage(EntryFor("\\\\?\\usbstor#gone", 0), data, ConfigReadLength, 0), 0);
    EXPECT_TRUE(pc->Log().empty());
}

TEST(ConfigPage, TimedOutReadFailsAfterTheTimeOut) {
    SimulatedPc pc(TwoBridges(R"({"timeout": ["1A"]})"));
    std::uint8_t data[ConfigReadLength] = {};
    // With a UASP entry no REQUEST SENSE follows, so the simulated clock holds the read's ten
    // seconds alone.
    EXPECT_EQ(ReadConfigPage(EntryFor(UaspPath, 1), data, ConfigReadLength, 0), 0);
    EXPECT_EQ(pc->ClockMs(), 10000u);
}

}  // namespace
}  // namespace qx::config

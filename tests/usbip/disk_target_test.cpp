// What the device server adds to a bridge for the kernel's disk driver.

#include <gtest/gtest.h>

#include "sim/usbip/disk_target.h"

namespace qx::sim::usbip {
namespace {

class DiskTargetTest : public ::testing::Test {
protected:
    DiskTargetTest() : bridge_(Spec()), disk_(bridge_, 16) {}

    static BridgeSpec Spec() {
        BridgeSpec spec;
        spec.reject = {{0x9E}};
        spec.failAfterData = {{0x25}};
        return spec;
    }

    Reply Run(Bytes cdb, Bytes dataOut = {}) {
        Command command;
        command.cdb = std::move(cdb);
        command.dataOut = std::move(dataOut);
        return disk_.Execute(command);
    }
    Bytes SenseAfter() { return Run({0x03, 0, 0, 0, 18, 0}).data; }

    Bridge bridge_;
    DiskTarget disk_;
};

TEST_F(DiskTargetTest, DiskCommands) {
    // READ CAPACITY(10) moves its data and then fails, as the scenario says.
    const Reply capacity = Run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(capacity.status, CommandStatus::CheckCondition);
    EXPECT_TRUE(capacity.afterDataPhase);
    EXPECT_EQ(capacity.data, (Bytes{0, 0, 0, 15, 0, 0, 2, 0}));
    EXPECT_EQ(SenseAfter().at(12), 0x24);
    EXPECT_EQ(Run({0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0}).data, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Run({0x12, 0x01, 0x00, 0x00, 0xFF, 0x00}).data, (Bytes{0, 0, 0, 1, 0}));

    // All pages: the header and the bridge's own page, as MODE SENSE of page 0x20 shows it.
    const Reply all = Run({0x1A, 0x00, 0x3F, 0x00, 0xC0, 0x00});
    EXPECT_EQ(all.status, CommandStatus::Good);
    EXPECT_EQ(all.data, (Bytes{11, 0, 0, 0, 0x20, 0x06, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00}));

    Bytes block(BlockSize * 2, 0);
    block[0] = 0xAB;
    block[BlockSize * 2 - 1] = 0xCD;
    EXPECT_EQ(Run({0x2A, 0, 0, 0, 0, 14, 0, 0, 2, 0}, block).status, CommandStatus::Good);
    EXPECT_EQ(Run({0x28, 0, 0, 0, 0, 14, 0, 0, 2, 0}).data, block);
    EXPECT_EQ(Run({0x28, 0, 0, 0, 0, 15, 0, 0, 1, 0}).data.back(), 0xCD);
}

struct Refusal {
    Bytes cdb;
    std::uint8_t asc;
};

TEST_F(DiskTargetTest, RefusalsLeaveTheirOwnSense) {
    const Refusal cases[] = {
        {{0x28, 0, 0, 0, 0, 15, 0, 0, 2, 0}, 0x21},                // past the end of the disk
        {{0x12, 0x01, 0x80, 0x00, 0xFF, 0x00}, 0x24},              // a VPD page the device lacks
        {{0xA3, 0x0C, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}, 0x20},        // REPORT SUPPORTED OPERATION CODES: the bridge's refusal
        {{0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, 0x20},  // the scenario rejects it before the layer answers
    };
    for (const Refusal& c : cases) {
        EXPECT_EQ(Run(c.cdb).status, CommandStatus::CheckCondition) << int(c.cdb[0]);
        const Bytes sense = SenseAfter();
        EXPECT_EQ(sense.at(2), 0x05);
        EXPECT_EQ(sense.at(12), c.asc) << int(c.cdb[0]);
        EXPECT_EQ(SenseAfter().at(2), 0x00) << "sense is cleared once reported";
    }
}

TEST_F(DiskTargetTest, LaterBridgeFailureIsNotMaskedByAnOlderOwnSense) {
    EXPECT_EQ(Run({0x28, 0, 0, 0, 0, 15, 0, 0, 2, 0}).status, CommandStatus::CheckCondition);
    EXPECT_EQ(Run({0x1A, 0x08, 0x21, 0x00, 0x40, 0x00}).status, CommandStatus::CheckCondition);
    EXPECT_EQ(disk_.TakeSense().at(12), 0x24);
}

TEST(DiskTargetSlowness, TheScenariosSlownessHoldsWhoeverAnswers) {
    BridgeSpec slowFirmware;
    slowFirmware.slow = {{{0x15}, 2000}, {{0x25}, 300}};
    Bridge bridge{slowFirmware};
    DiskTarget disk(bridge, 16);
    const std::pair<Bytes, std::uint32_t> cases[] = {
        {{0x15, 0x11, 0, 0, 0x0C, 0}, 2000},            // the bridge's MODE SELECT
        {{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 300},       // this layer's READ CAPACITY
        {{0x1A, 0x08, 0x20, 0x00, 0x40, 0x00}, 0},      // not named: at once
    };
    for (const auto& [cdb, delayMs] : cases) {
        Command command;
        command.cdb = cdb;
        if (cdb[0] == 0x15) command.dataOut = {0, 0, 0, 0, 0x20, 0x06, 0x30, 0, 0, 0, 0, 0};
        EXPECT_EQ(disk.Execute(command).answerDelayMs, delayMs) << int(cdb[0]);
    }
}

TEST(DiskTargetCdrom, InquiryShowsARemovableCdromOfTheBridge) {
    Bridge bridge{BridgeSpec{}};
    DiskTarget cdrom(bridge, 16, true);
    Command inquiry;
    inquiry.cdb = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};
    const Bytes data = cdrom.Execute(inquiry).data;
    ASSERT_EQ(data.size(), 0x24u);
    EXPECT_EQ(data[0], 0x05);
    EXPECT_EQ(data[1], 0x80);
    EXPECT_EQ(Bytes(data.begin() + 8, data.begin() + 10), (Bytes{'Q', 'X'}));
}

TEST(DataOutLength, FromTheCdbAlone) {
    const std::pair<Bytes, std::uint32_t> cases[] = {
        {{0x15, 0x11, 0, 0, 0x0C, 0}, 12},
        {{0x2A, 0, 0, 0, 0, 0, 0, 0, 2, 0}, 1024},
        {{0xFF, 0x04, 0x20, 0x02, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, 2},  // status write: opcode and value
        {{0xFF, 0x04, 0x20, 0x01, 0x00, 0x06, 0, 0, 0, 0, 0, 0}, 0},  // write enable: the opcode alone
        {{0xFF, 0x04, 0x20, 0x01, 0x01, 0x9F, 0, 0, 0, 0, 0, 0}, 0},  // first step of a read
        {{0xDF, 0x00, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0xEC}, 512},
        {{0xDF, 0x10, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0xEC}, 0},
        {{0x1A, 0x08, 0x20, 0x00, 0x40, 0x00}, 0},
        {{0x00}, 0},
    };
    for (const auto& [cdb, length] : cases) EXPECT_EQ(DataOutLength(cdb), length) << int(cdb[0]);
}

}  // namespace
}  // namespace qx::sim::usbip

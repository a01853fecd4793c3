// A simulated bridge as a USB device, driven URB by URB the way the kernel's
// usb-storage and uas drivers drive it.

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/usbip/storage_device.h"
#include "sim/usbip/usbip_wire.h"

namespace qx::sim::usbip {
namespace {

const Bytes ReadPage{0x1A, 0x08, 0x20, 0x00, 0x40, 0x00};
const Bytes ReadSavedPage{0x1A, 0x08, 0xE0, 0x00, 0x40, 0x00};
const Bytes ReadChangeablePage{0x1A, 0x08, 0x60, 0x00, 0x40, 0x00};  // the scenario fails it after its data
const Bytes SavePage{0x15, 0x11, 0x00, 0x00, 0x0C, 0x00};
const Bytes ReadDefaultPage{0x1A, 0x08, 0xA0, 0x00, 0x40, 0x00};  // the scenario makes it slow
constexpr std::uint32_t SlowMs = 15000;  // longer than the tool's 10 s time-out
// The page with UASP off (flag 0x04 cleared from 0x24 leaves 0x20); parameters kept.
const Bytes PageList{0x00, 0x00, 0x00, 0x00, 0x20, 0x06, 0x30, 0x00, 0x20, 0x00, 0x00, 0x00};

struct Logged {
    StorageProtocol protocol;
    Bytes cdb;
};

class StorageDeviceTest : public ::testing::Test {
protected:
    explicit StorageDeviceTest(bool uas = false)
        : spec_(MakeSpec(uas)),
          bridge_(spec_),
          disk_(bridge_, 64),
          device_(UsbIdentity{0x2F1A, 0x0753, 0x0100, "QX", "SSD", "S42", uas}, disk_,
                  [this](StorageProtocol protocol, const Bytes& cdb) { log_.push_back({protocol, cdb}); },
                  [this] { return nowMs_; }) {}

    static BridgeSpec MakeSpec(bool uas) {
        BridgeSpec spec;
        spec.configPage->current = spec.configPage->saved = 0x24;
        spec.configPage->changeable = 0xB7;
        spec.timeout = {{0xFF, 0x04, 0x12}};
        spec.failAfterData = {{0x1A, 0x08, 0x60}};
        spec.slow = {{{0x1A, 0x08, 0xA0}, SlowMs}};
        spec.usb.uas = uas;
        return spec;
    }

    std::vector<UrbDone> Send(std::uint8_t endpoint, Bytes data) {
        const auto length = static_cast<std::uint32_t>(data.size());
        return device_.Submit({next_++, endpoint, false, length, {}, std::move(data)});
    }
    std::vector<UrbDone> Receive(std::uint8_t endpoint, std::uint32_t length) {
        return device_.Submit({next_++, endpoint, true, length, {}, {}});
    }
    UrbDone Control(std::array<std::uint8_t, 8> setup) {
        const auto length = static_cast<std::uint32_t>(setup[6] | setup[7] << 8);
        auto done = device_.Submit({next_++, 0, (setup[0] & 0x80) != 0, length, setup, {}});
        EXPECT_EQ(done.size(), 1u);
        return done.at(0);
    }

    // One bulk-only command: wrapper out, data in or out, status in. Returns
    // the data in and the status wrapper, each empty when it did not come.
    std::pair<Bytes, Bytes> BulkOnly(const Bytes& cdb, bool in, std::uint32_t length, const Bytes& out = {}) {
        Bytes cbw{0x55, 0x53, 0x42, 0x43, 0x01, 0x00, 0x00, 0x00};
        for (int i = 0; i < 4; ++i) cbw.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        cbw.insert(cbw.end(), {static_cast<std::uint8_t>(in ? 0x80 : 0x00), 0x00, static_cast<std::uint8_t>(cdb.size())});
        cbw.insert(cbw.end(), cdb.begin(), cdb.end());
        cbw.resize(31, 0);
        EXPECT_EQ(Send(DataOutEndpoint, cbw).size(), 1u);
        Bytes data;
        if (length > 0 && in) {
            auto done = Receive(DataInEndpoint, length);
            if (!done.empty()) data = done[0].data;
        } else if (length > 0) {
            EXPECT_EQ(Send(DataOutEndpoint, out).size(), 1u);
        }
        auto status = Receive(DataInEndpoint, 13);
        return {data, status.empty() ? Bytes{} : status[0].data};
    }

    // How many times the bridge received `cdb`.
    [[nodiscard]] long Received(const Bytes& cdb) const {
        return std::count_if(log_.begin(), log_.end(), [&](const Logged& logged) { return logged.cdb == cdb; });
    }

    std::uint64_t nowMs_ = 0;
    BridgeSpec spec_;
    Bridge bridge_;
    DiskTarget disk_;
    StorageDevice device_;
    std::vector<Logged> log_;
    std::uint32_t next_ = 1;
};

TEST_F(StorageDeviceTest, DescriptorsAndStandardRequests) {
    const UrbDone device = Control({0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00});
    ASSERT_EQ(device.data.size(), 18u);  // cut to what the descriptor holds, not the 64 asked for
    EXPECT_EQ(device.data[8], 0x1A);  // idVendor, little-endian
    EXPECT_EQ(device.data[9], 0x2F);
    EXPECT_EQ(Control({0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0x09, 0x00}).data.size(), 9u);
    const Bytes config = Control({0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0xFF, 0x00}).data;
    ASSERT_EQ(config.size(), 9u + 9u + 7u + 7u);  // bulk-only only: no alternate setting 1
    EXPECT_EQ(config[2], config.size());
    EXPECT_EQ(Bytes(config.begin() + 14, config.begin() + 17), (Bytes{0x08, 0x06, 0x50}));
    EXPECT_EQ(Control({0x80, 0x06, 0x03, 0x03, 0x09, 0x04, 0xFF, 0x00}).data,
              (Bytes{8, 3, 'S', 0, '4', 0, '2', 0}));
    EXPECT_EQ(Control({0xA1, 0xFE, 0, 0, 0, 0, 1, 0}).data, Bytes{0});  // one LUN
    EXPECT_EQ(Control({0x01, 0x0B, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}).status, UrbStall);  // no UAS here
    EXPECT_EQ(Control({0x80, 0x06, 0x00, 0x06, 0x00, 0x00, 0x0A, 0x00}).status, UrbStall);  // no qualifier
}

TEST_F(StorageDeviceTest, BulkOnlyCommandsReachTheBridge) {
    ASSERT_EQ(Control({0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}).status, UrbOk);
    const auto [inquiry, inquiryStatus] = BulkOnly({0x12, 0x00, 0x00, 0x00, 0x24, 0x00}, true, 0x24);
    EXPECT_EQ(Bytes(inquiry.begin() + 8, inquiry.begin() + 10), (Bytes{'Q', 'X'}));
    EXPECT_EQ(inquiryStatus, StatusWrapper(1, 0, WrapperStatus::Passed));

    // A short answer leaves a residue.
    const auto [page, pageStatus] = BulkOnly(ReadPage, true, 0x40);
    EXPECT_EQ(page.size(), 12u);
    EXPECT_EQ(page[8], 0x24);
    EXPECT_EQ(pageStatus, StatusWrapper(1, 0x40 - 12, WrapperStatus::Passed));

    const auto [none, selectStatus] = BulkOnly(SavePage, false, 12, PageList);
    EXPECT_EQ(selectStatus, StatusWrapper(1, 0, WrapperStatus::Passed));
    EXPECT_EQ(bridge_.Page()->saved, 0x20);

    ASSERT_EQ(log_.size(), 3u);
    EXPECT_EQ(log_[1].protocol, StorageProtocol::BulkOnly);
    EXPECT_EQ(log_[1].cdb, ReadPage);
    EXPECT_EQ(log_[2].cdb, SavePage);
}

TEST_F(StorageDeviceTest, BulkOnlyFailureThenRequestSenseFromTheBridge) {
    // The failed data-in command ends its data phase with an empty packet.
    const auto [data, status] = BulkOnly({0x1A, 0x08, 0x21, 0x00, 0x40, 0x00}, true, 0x40);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(status, StatusWrapper(1, 0x40, WrapperStatus::Failed));
    const auto [sense, senseStatus] = BulkOnly({0x03, 0x00, 0x00, 0x00, 0x60, 0x00}, true, 0x60);
    ASSERT_EQ(sense.size(), 18u);
    EXPECT_EQ(sense[2], 0x05);
    EXPECT_EQ(sense[12], 0x24);  // invalid field in CDB, as the bridge left it
    EXPECT_EQ(senseStatus[12], 0);

    // A failure after the data phase: the data, then the failed status.
    const auto [late, lateStatus] = BulkOnly(ReadChangeablePage, true, 0x40);
    ASSERT_EQ(late.size(), 12u);
    EXPECT_EQ(late[8], 0xB7);
    EXPECT_EQ(lateStatus, StatusWrapper(1, 0x40 - 12, WrapperStatus::Failed));
}

TEST_F(StorageDeviceTest, TimedOutCommandIsNeverAnsweredUntilReset) {
    const auto [data, status] = BulkOnly({0xFF, 0x04, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, 2);
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(status.empty());
    // The host gives up on its two waiting URBs.
    EXPECT_TRUE(device_.Unlink(next_ - 1));
    EXPECT_TRUE(device_.Unlink(next_ - 2));
    EXPECT_FALSE(device_.Unlink(next_ - 2));
    ASSERT_EQ(Control({0x21, 0xFF, 0, 0, 0, 0, 0, 0}).status, UrbOk);
    EXPECT_EQ(BulkOnly({0x00, 0, 0, 0, 0, 0}, false, 0).second, StatusWrapper(1, 0, WrapperStatus::Passed));
}

// A command slower than the host's time-out: the wrapper is taken at once,
// and the data and status URBs wait while the device goes on taking URBs.
// In time, the answer comes when due; late, the host unlinks the waiting
// URBs and resets, the answer is never sent, and the next command is served.
TEST_F(StorageDeviceTest, ASlowAnswerComesWhenDueAndALateOneNever) {
    const auto [early, unanswered] = BulkOnly(ReadDefaultPage, true, 64);
    EXPECT_TRUE(early.empty());
    EXPECT_TRUE(unanswered.empty());
    EXPECT_EQ(device_.MillisecondsUntilDue(), SlowMs);
    nowMs_ += SlowMs - 1;
    EXPECT_TRUE(device_.Due().empty());
    nowMs_ += 1;
    const std::vector<UrbDone> due = device_.Due();
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].seqnum, next_ - 2);
    EXPECT_EQ(due[0].data.size(), 12u);
    EXPECT_EQ(due[1].data, StatusWrapper(1, 64 - 12, WrapperStatus::Passed));
    EXPECT_EQ(device_.MillisecondsUntilDue(), std::nullopt);

    BulkOnly(ReadDefaultPage, true, 64);
    nowMs_ += 10000;  // the host's time-out runs out first
    EXPECT_TRUE(device_.Unlink(next_ - 1));
    EXPECT_TRUE(device_.Unlink(next_ - 2));
    EXPECT_EQ(device_.MillisecondsUntilDue(), std::nullopt);
    ASSERT_EQ(Control({0x21, 0xFF, 0, 0, 0, 0, 0, 0}).status, UrbOk);
    nowMs_ += SlowMs;
    EXPECT_TRUE(device_.Due().empty());
    EXPECT_EQ(BulkOnly({0x00, 0, 0, 0, 0, 0}, false, 0).second, StatusWrapper(1, 0, WrapperStatus::Passed));
    EXPECT_EQ(Received(ReadDefaultPage), 2) << "each command reached the bridge once";
}

class UasDeviceTest : public StorageDeviceTest {
protected:
    UasDeviceTest() : StorageDeviceTest(true) {}

    void SetUp() override {
        ASSERT_EQ(Control({0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}).status, UrbOk);
        ASSERT_EQ(Control({0x01, 0x0B, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}).status, UrbOk);
    }

    static Bytes CommandIu(std::uint16_t tag, const Bytes& cdb) {
        Bytes iu(32, 0);
        iu[0] = 0x01;
        iu[2] = static_cast<std::uint8_t>(tag >> 8);
        iu[3] = static_cast<std::uint8_t>(tag);
        std::copy(cdb.begin(), cdb.end(), iu.begin() + 16);
        return iu;
    }

    // The status URB is waiting before the command goes, as the driver does it.
    Bytes StatusAfter(std::uint16_t tag, const Bytes& cdb) {
        EXPECT_TRUE(Receive(StatusEndpoint, 112).empty());
        auto done = Send(CommandEndpoint, CommandIu(tag, cdb));
        EXPECT_EQ(done.size(), 2u);  // the command URB, then the status URB
        return done.size() == 2 ? done[1].data : Bytes{};
    }
};

TEST_F(UasDeviceTest, DescriptorsOfferTheUasAlternateSetting) {
    const Bytes config = Control({0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0xFF, 0x00}).data;
    ASSERT_EQ(config.size(), 9u + 9u + 14u + 9u + 4u * (7u + 4u));
    EXPECT_EQ(Bytes(config.begin() + 32, config.begin() + 41), (Bytes{9, 4, 0, 1, 4, 0x08, 0x06, 0x62, 0}));
    // Command pipe first, each endpoint followed by its pipe usage.
    EXPECT_EQ(Bytes(config.begin() + 41, config.begin() + 52), (Bytes{7, 5, 0x04, 2, 0x00, 0x02, 0, 4, 0x24, 1, 0}));
}

TEST_F(UasDeviceTest, ABridgeAttachedWithUaspOffPresentsBulkOnlyAlone) {
    device_.OfferUas(false);
    EXPECT_EQ(Control({0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0xFF, 0x00}).data.size(), 9u + 9u + 14u);
    EXPECT_EQ(Control({0x01, 0x0B, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}).status, UrbStall);
    device_.OfferUas(true);
    EXPECT_EQ(Control({0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0xFF, 0x00}).data.size(), 9u + 9u + 14u + 9u + 4u * 11u);
    EXPECT_EQ(Control({0x01, 0x0B, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}).status, UrbOk);
}

// The host reads the device descriptor before it configures the device, at
// the first enumeration and again after a port reset: only the second is a
// restart of the firmware, which then presents what its restart chose.
TEST_F(UasDeviceTest, TheDeviceDescriptorReadOfAConfiguredDeviceRestartsTheFirmwareOnce) {
    const std::array<std::uint8_t, 8> deviceDescriptor{0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00};
    const std::array<std::uint8_t, 8> configDescriptor{0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0xFF, 0x00};
    const std::array<std::uint8_t, 8> setConfiguration{0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::array<std::uint8_t, 8> useUas{0x01, 0x0B, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    int restarts = 0;
    device_.OnRestart([&] {
        ++restarts;
        device_.OfferUas(false);
    });
    // A host attaches (the fixture's host lets go first): descriptors read
    // twice, then configured, UAS chosen.
    device_.Disconnect();
    Control(deviceDescriptor);
    Control(deviceDescriptor);
    EXPECT_EQ(restarts, 0);
    ASSERT_EQ(Control(setConfiguration).status, UrbOk);
    ASSERT_EQ(Control(useUas).status, UrbOk);
    // Enumerated anew after a reset: one restart, however often the host reads.
    Control(deviceDescriptor);
    Control(deviceDescriptor);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(Control(configDescriptor).data.size(), 9u + 9u + 14u);
    EXPECT_EQ(Control(useUas).status, UrbStall);
    ASSERT_EQ(Control(setConfiguration).status, UrbOk);
}

TEST_F(UasDeviceTest, DataInIsAnnouncedThenFollowedBySense) {
    EXPECT_EQ(StatusAfter(5, ReadPage), UasReady(UasIu::ReadReady, 5));
    // The driver now submits the data URB and a new status URB.
    const auto data = Receive(DataInEndpoint, 0x40);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].data.size(), 12u);
    EXPECT_EQ(data[0].data[8], 0x24);
    const auto status = Receive(StatusEndpoint, 112);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].data, UasSense(5, 0x00, {}));

    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].protocol, StorageProtocol::Uas);
    Bytes padded = ReadPage;
    padded.resize(16, 0);
    EXPECT_EQ(log_[0].cdb, padded);
}

TEST_F(UasDeviceTest, DataOutWaitsForWriteReadyAndFailuresCarryTheirSense) {
    EXPECT_EQ(StatusAfter(6, SavePage), UasReady(UasIu::WriteReady, 6));
    EXPECT_TRUE(Receive(StatusEndpoint, 112).empty());
    const auto done = Send(DataOutEndpoint, PageList);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].outLength, 12u);
    EXPECT_EQ(done[1].data, UasSense(6, 0x00, {}));
    EXPECT_EQ(bridge_.Page()->saved, 0x20);

    const Bytes failed = StatusAfter(7, {0x1A, 0x08, 0x21, 0x00, 0x40, 0x00});
    ASSERT_EQ(failed.size(), 16u + 18u);
    EXPECT_EQ(failed[6], 0x02);       // CHECK CONDITION
    EXPECT_EQ(failed[16 + 2], 0x05);  // ILLEGAL REQUEST
    EXPECT_EQ(failed[16 + 12], 0x24);
    // The sense went with the status: nothing is left pending.
    const Bytes requestSense = StatusAfter(8, {0x03, 0x00, 0x00, 0x00, 0x12, 0x00});
    EXPECT_EQ(requestSense, UasReady(UasIu::ReadReady, 8));
    EXPECT_EQ(Receive(DataInEndpoint, 18).at(0).data[2], 0x00);
}

TEST_F(UasDeviceTest, FailureAfterTheDataPhaseSendsDataThenCheckCondition) {
    EXPECT_EQ(StatusAfter(11, ReadChangeablePage), UasReady(UasIu::ReadReady, 11));
    EXPECT_EQ(Receive(DataInEndpoint, 0x40).at(0).data.at(8), 0xB7);
    const Bytes sense = Receive(StatusEndpoint, 112).at(0).data;
    ASSERT_EQ(sense.size(), 16u + 18u);
    EXPECT_EQ(sense[6], 0x02);
    EXPECT_EQ(sense[16 + 12], 0x24);
}

TEST_F(UasDeviceTest, AbortEndsATimedOutCommand) {
    EXPECT_TRUE(Receive(StatusEndpoint, 112).empty());
    EXPECT_EQ(Send(CommandEndpoint, CommandIu(9, {0xFF, 0x04, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0})).size(), 1u);
    const Bytes abort{0x05, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto done = Send(CommandEndpoint, abort);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].data, UasResponse(1, TaskManagementComplete));
    EXPECT_EQ(StatusAfter(10, {0x00, 0, 0, 0, 0, 0}), UasSense(10, 0x00, {}));
}

TEST_F(UasDeviceTest, ALateAnswerIsDroppedAndTheNextCommandServed) {
    EXPECT_TRUE(Receive(StatusEndpoint, 112).empty());
    EXPECT_EQ(Send(CommandEndpoint, CommandIu(9, ReadDefaultPage)).size(), 1u);
    EXPECT_EQ(device_.MillisecondsUntilDue(), SlowMs);
    nowMs_ += 10000;
    EXPECT_TRUE(device_.Unlink(next_ - 2));  // the status URB the host gave up on
    const Bytes abort{0x05, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Send(CommandEndpoint, abort).size(), 1u);
    const auto response = Receive(StatusEndpoint, 112);
    ASSERT_EQ(response.size(), 1u);
    EXPECT_EQ(response[0].data, UasResponse(1, TaskManagementComplete));
    nowMs_ += SlowMs;
    EXPECT_TRUE(device_.Due().empty());
    EXPECT_EQ(StatusAfter(10, {0x00, 0, 0, 0, 0, 0}), UasSense(10, 0x00, {}));
    Bytes asLogged = ReadDefaultPage;  // the command IU's whole CDB field
    asLogged.resize(16);
    EXPECT_EQ(Received(asLogged), 1);
}

TEST_F(UasDeviceTest, ReplugKeepsTheBridgeAndForgetsTheConnection) {
    EXPECT_EQ(StatusAfter(6, SavePage), UasReady(UasIu::WriteReady, 6));
    device_.Disconnect();  // mid-command: the data never comes
    EXPECT_TRUE(Send(DataOutEndpoint, PageList).size() == 1);
    EXPECT_EQ(bridge_.Page()->saved, 0x24);

    ASSERT_EQ(Control({0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}).status, UrbOk);
    EXPECT_EQ(BulkOnly(SavePage, false, 12, PageList).second, StatusWrapper(1, 0, WrapperStatus::Passed));
    device_.Disconnect();
    ASSERT_EQ(Control({0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}).status, UrbOk);
    EXPECT_EQ(BulkOnly(ReadSavedPage, true, 0x40).first.at(8), 0x20);
}

}  // namespace
}  // namespace qx::sim::usbip

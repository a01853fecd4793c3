// The SG_IO channel on a stand-in for the kernel: what it opens and how, that
// a node is opened once per action and checked against what discovery found
// there, and what the user is told when a node cannot be used.

#include "platform/linux/sg_channel.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/backend.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/sg_io_request.h"
#include "sim/bridge.h"
#include "sim/linux/sim_sg_calls.h"
#include "sim/linux/sysfs_tree.h"
#include "transport/pass_through.h"

namespace qx::platform::linux_sg {
namespace {

using sim::SysfsTree;
using sim::UsbStorage;

::testing::AssertionResult Says(const std::string& text, const std::string& words) {
    if (text.find(words) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << '"' << text << "\" does not say \"" << words << '"';
}

const std::uint8_t Inquiry[6] = {0x12, 0, 0, 0, 36, 0};

// The bridge on port 2-1 as SCSI host 6, its disk's node sg7; what discovery
// records for it.
const UsbStorage Bridge{"2-1", "2f1a", "0753", "3C4D5E6F7A8B", "usb-storage", 6, {{0, 0x00, "QX", "sg7", true, "sdb", {}}}};
const SgNodeIdentity Found{"6:0:0:0", "2f1a", "0753", "3C4D5E6F7A8B", "2-1"};

class SgChannelTest : public ::testing::Test {
public:
    SysfsTree tree;
    const std::string node = tree.Node("sg7");
    sim::Bridge bridge{sim::BridgeSpec{}};
    sim::Bridge other{sim::BridgeSpec{}};
    sim::SimSgCalls calls;
    std::vector<std::string> problems;
    SgChannel channel{calls, tree.Roots().sys, [this](const std::string& problem) { problems.push_back(problem); }};
    LinuxSystem system;
    ScopedBackend backend{channel, system};

    void SetUp() override {
        tree.Add(Bridge);
        calls.Route(node, bridge, "bridge");
        channel.ExpectOnly({{node, Found}});
    }

    int RunInquiry(std::uint8_t (&data)[36]) {
        std::uint32_t transferred = 0;
        return transport::ScsiCommandIn(node.c_str(), Inquiry, sizeof Inquiry, data, sizeof data, transferred);
    }

    PassThroughResult SendInquiry() {
        std::uint8_t data[36] = {};
        PassThroughRequest request;
        std::copy(std::begin(Inquiry), std::end(Inquiry), request.Cdb.begin());
        request.CdbLength = sizeof Inquiry;
        request.DataBuffer = data;
        request.DataTransferLength = sizeof data;
        return channel.Execute(node.c_str(), request);
    }

    // Another device takes the node: unplugged, and `replacement` (with the
    // same sg name) plugged in, its commands reaching `other`.
    void SwapIn(const UsbStorage& replacement) {
        tree.Remove(Bridge);
        tree.Add(replacement);
        calls.Route(node, other, "other");
    }
};

TEST_F(SgChannelTest, AnActionOpensEachNodeOnceExclusivelyAndItsEndClosesIt) {
    std::uint8_t data[36] = {};
    ASSERT_EQ(RunInquiry(data), 1);
    ASSERT_EQ(RunInquiry(data), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + 8, 2), "QX");
    EXPECT_EQ(calls.OpenFlags().size(), 1u) << "one open for the action";
    EXPECT_EQ(calls.OpenCount(), 1) << "kept until the action ends";

    channel.EndAction();
    EXPECT_EQ(calls.OpenCount(), 0);
    ASSERT_EQ(RunInquiry(data), 1);
    ASSERT_EQ(calls.OpenFlags().size(), 2u) << "the next action opens afresh";
    for (int flags : calls.OpenFlags()) {
        EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
        EXPECT_NE(flags & O_EXCL, 0);
        EXPECT_NE(flags & O_NONBLOCK, 0);
    }
    ASSERT_EQ(calls.Log().size(), 3u);
    EXPECT_EQ(calls.Log()[0].transferLength, 36u);
    EXPECT_TRUE(problems.empty());
}

TEST_F(SgChannelTest, ReportsTheStatusAndSenseOfAFailedCommand) {
    PassThroughRequest request;
    request.Cdb = {0xC5};  // no bridge command
    request.CdbLength = 6;
    const PassThroughResult result = channel.Execute(node.c_str(), request);

    EXPECT_TRUE(result.Opened);
    EXPECT_EQ(result.ScsiStatus, 0x02);
    EXPECT_FALSE(result.Succeeded());
    ASSERT_GE(result.SenseLength, 14);
    EXPECT_EQ(result.Sense[2] & 0x0F, 0x05);  // ILLEGAL REQUEST
    EXPECT_EQ(result.Sense[12], 0x20);        // invalid command operation code
    EXPECT_TRUE(problems.empty()) << "the device answered; its status says the rest";
}

TEST_F(SgChannelTest, RefusesACdbLengthTheRequestCannotHoldWithoutOpening) {
    for (std::uint8_t length : {0, 17}) {
        PassThroughRequest request;
        request.Cdb = {0x12};
        request.CdbLength = length;
        const PassThroughResult result = channel.Execute(node.c_str(), request);
        EXPECT_FALSE(result.Opened);
        EXPECT_EQ(result.LastError, static_cast<std::uint32_t>(EINVAL));
    }
    EXPECT_TRUE(calls.OpenFlags().empty());
}

struct OpenFailure {
    int error;
    std::vector<const char*> told;
};

class SgChannelOpenFailure : public SgChannelTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(SgChannelOpenFailure, SendsNothingAndNamesTheNodeAndTheRemedy) {
    calls.FailOpen(node, GetParam().error);
    std::uint8_t data[36];
    std::fill(std::begin(data), std::end(data), 0xA5);

    EXPECT_EQ(RunInquiry(data), 0);
    EXPECT_EQ(RunInquiry(data), 0);

    EXPECT_TRUE(calls.Log().empty());
    EXPECT_EQ(data[0], 0xA5) << "the caller's buffer is untouched";
    ASSERT_EQ(problems.size(), 1u) << "told once, however often it happens";
    EXPECT_TRUE(Says(problems[0], node));
    for (const char* words : GetParam().told) EXPECT_TRUE(Says(problems[0], words));
}

INSTANTIATE_TEST_SUITE_P(Errors, SgChannelOpenFailure,
                         ::testing::Values(OpenFailure{EACCES, {"root", "CAP_SYS_RAWIO"}},
                                           OpenFailure{EPERM, {"root", "CAP_SYS_RAWIO"}},
                                           OpenFailure{EBUSY, {"busy", "does not wait"}},
                                           OpenFailure{ENOENT, {"gone"}}, OpenFailure{ENXIO, {"gone"}}));

TEST_F(SgChannelTest, ADeviceThatVanishesMidRunEndsItsWorkWithAnError) {
    calls.VanishAfter(node, 1);
    std::uint8_t data[36] = {};
    EXPECT_EQ(RunInquiry(data), 1);
    EXPECT_EQ(RunInquiry(data), 0);
    channel.EndAction();
    EXPECT_EQ(calls.OpenCount(), 0);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(Says(problems[0], "gone"));
}

// A kernel that refuses the request itself: the errno reaches the result,
// in the system's words, and the user; the node is closed at the action's
// end all the same.
class RefusingCalls final : public SgDeviceCalls {
public:
    explicit RefusingCalls(int error) : error_(error) {}
    int Open(const char*, int, int& error) override {
        error = 0;
        ++opened;
        return 3;
    }
    int Fstat(int, struct stat& status, int& error) override {
        status = {};
        status.st_mode = S_IFCHR;
        status.st_rdev = makedev(SgMajor, 7);
        error = 0;
        return 0;
    }
    int Stat(const char*, struct stat&, int& error) override {
        error = ENOENT;
        return -1;
    }
    int SgIo(int, sg_io_hdr&, int& error) override {
        error = error_;
        return -1;
    }
    int UsbReset(int, int& error) override {
        error = error_;
        return -1;
    }
    void Close(int) override { ++closed; }
    int opened = 0;
    int closed = 0;

private:
    int error_;
};

TEST_F(SgChannelTest, ARefusedRequestIsToldInTheSystemsWords) {
    const struct {
        int error;
        const char* told;
    } cases[] = {{EPERM, "CAP_SYS_RAWIO"}, {ENODEV, "gone"}, {EIO, "failed"}};
    for (const auto& c : cases) {
        RefusingCalls refusing(c.error);
        std::vector<std::string> told;
        SgChannel refused(refusing, tree.Roots().sys, [&](const std::string& problem) { told.push_back(problem); });
        refused.ExpectOnly({{node, Found}});
        PassThroughRequest request;
        request.Cdb = {0xFF, 0x04};
        request.CdbLength = 12;
        const PassThroughResult result = refused.Execute(node.c_str(), request);
        EXPECT_TRUE(result.Opened);
        EXPECT_FALSE(result.RequestOk);
        EXPECT_EQ(result.LastError, static_cast<std::uint32_t>(c.error));
        EXPECT_EQ(refused.ErrorText(result.LastError), std::strerror(c.error));
        refused.EndAction();
        EXPECT_EQ(refusing.closed, refusing.opened);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(Says(told[0], node));
        EXPECT_TRUE(Says(told[0], c.told));
    }
}

// What the host adapter or the driver ended a request with, in words.
TEST_F(SgChannelTest, HostAndDriverStatusesAreSaidInWords) {
    const struct {
        unsigned host;
        unsigned driver;
        const char* words;
    } cases[] = {{0x01, 0, "unplugged or reset (DID_NO_CONNECT)"}, {0x04, 0, "DID_BAD_TARGET"},
                 {0x05, 0, "aborted (DID_ABORT)"},                 {0x07, 0, "DID_ERROR"},
                 {0x08, 0, "reset while the command ran (DID_RESET)"}, {0x03, 0, "time-out (DID_TIME_OUT)"},
                 {0, 0x06, "time-out (DRIVER_TIMEOUT)"},            {0, 0x04, "driver status 0x04"},
                 {0x42, 0, "host status 0x42"}};
    for (const auto& c : cases) {
        sg_io_hdr header{};
        header.host_status = static_cast<unsigned short>(c.host);
        header.driver_status = static_cast<unsigned short>(c.driver);
        const PassThroughResult result = ReadSgIoResult(0, 0, header, SgIoBuffers{});
        ASSERT_FALSE(result.RequestOk);
        EXPECT_TRUE(Says(channel.ErrorText(result.LastError), c.words));
    }
    EXPECT_EQ(channel.ErrorText(ENOENT), std::strerror(ENOENT)) << "never a bare number";
}

// The node no longer leads to the device discovery found there: nothing is
// sent, the command fails as sent to the wrong device, the other device's
// node is not kept, and it is not opened again in the same action. A path
// discovery never handed over is not even opened.
struct ElsewhereCase {
    const char* name;
    std::function<void(SgChannelTest&)> change;
    bool opened = true;  // the node is opened once, to be checked
};

class SgChannelElsewhere : public SgChannelTest, public ::testing::WithParamInterface<ElsewhereCase> {};

TEST_P(SgChannelElsewhere, SendsNothingAndSaysWrongDevice) {
    GetParam().change(*this);
    const PassThroughResult first = SendInquiry();
    const PassThroughResult second = SendInquiry();

    for (const PassThroughResult& result : {first, second}) {
        EXPECT_FALSE(result.Opened);
        EXPECT_EQ(result.WhyNotSent, NotSent::WrongDevice);
    }
    EXPECT_TRUE(calls.Log().empty());
    EXPECT_EQ(calls.OpenFlags().size(), GetParam().opened ? 1u : 0u);
    EXPECT_EQ(calls.OpenCount(), 0);
    // The user hears of a node that leads elsewhere, once.
    if (GetParam().opened) {
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_TRUE(Says(problems[0], node + " no longer leads to the device found there"));
    }
}

// A case where `replacement` takes the node.
ElsewhereCase Swapped(const char* name, const UsbStorage& replacement) {
    return {name, [replacement](SgChannelTest& t) { t.SwapIn(replacement); }};
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SgChannelElsewhere,
    ::testing::Values(
        // The review's case: a replug freed sg7 and another bridge took it.
        Swapped("AnotherBridge", {"2-4", "2f1a", "0753", "00A1B2C3D4E5", "usb-storage", 9, Bridge.units}),
        // Each fact on its own: another maker's device, another serial, at
        // the same port and SCSI address.
        Swapped("AnotherMaker", {"2-1", "0bc2", "2322", "3C4D5E6F7A8B", "usb-storage", 6, Bridge.units}),
        Swapped("AnotherSerial", {"2-1", "2f1a", "0753", "00A1B2C3D4E5", "usb-storage", 6, Bridge.units}),
        // The same bridge replugged: the same IDs, a new SCSI address.
        Swapped("SameBridgeReplugged", {"2-1", "2f1a", "0753", "3C4D5E6F7A8B", "usb-storage", 9, Bridge.units}),
        // Serial-less bridges told apart by the port alone.
        ElsewhereCase{"SerialLessOnAnotherPort",
                      [](SgChannelTest& t) {
                          t.channel.ExpectOnly({{t.node, {"6:0:0:0", "2f1a", "0753", std::nullopt, "2-1"}}});
                          t.SwapIn({"2-3", "2f1a", "0753", std::nullopt, "usb-storage", 6, Bridge.units});
                      }},
        // A stale /dev node: its number is another sg device's.
        ElsewhereCase{"StaleNode", [](SgChannelTest& t) { t.calls.NodeIs(t.node, S_IFCHR, makedev(SgMajor, 3)); }},
        // A node that is no sg device at all.
        ElsewhereCase{"PlainFile", [](SgChannelTest& t) { t.calls.NodeIs(t.node, S_IFREG, 0); }},
        ElsewhereCase{"BlockDevice", [](SgChannelTest& t) { t.calls.NodeIs(t.node, S_IFBLK, makedev(8, 16)); }},
        ElsewhereCase{"OtherCharacterDevice", [](SgChannelTest& t) { t.calls.NodeIs(t.node, S_IFCHR, makedev(1, 7)); }},
        // A path discovery never handed over is not even opened.
        ElsewhereCase{"NeverDiscovered", [](SgChannelTest& t) { t.channel.ExpectOnly({}); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// While the descriptor is held, the kernel cannot give the node's number to
// another device: a device swapped in behind the path is never reached
// through it, and the next action's check finds it out.
TEST_F(SgChannelTest, ADeviceSwappedInAfterAnOpenIsNeverReached) {
    ASSERT_TRUE(SendInquiry().Succeeded());
    SwapIn({"2-4", "2f1a", "0753", "00A1B2C3D4E5", "usb-storage", 9, Bridge.units});

    const PassThroughResult held = SendInquiry();
    EXPECT_TRUE(held.Opened);
    EXPECT_FALSE(held.Succeeded());
    channel.EndAction();
    const PassThroughResult next = SendInquiry();
    EXPECT_FALSE(next.Opened);
    EXPECT_EQ(next.WhyNotSent, NotSent::WrongDevice);

    for (const sim::SgLogged& command : calls.Log()) EXPECT_EQ(command.target, "bridge");
}

}  // namespace
}  // namespace qx::platform::linux_sg

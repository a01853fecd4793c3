// The SG_IO channel on a stand-in for the kernel: what it opens and how, that
// every command closes its node, and what the user is told when a node
// cannot be used.

#include "platform/linux/sg_channel.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/backend.h"
#include "platform/linux/linux_system.h"
#include "sim/bridge.h"
#include "sim/linux/sim_sg_calls.h"
#include "transport/pass_through.h"

namespace qx::platform::linux_sg {
namespace {

::testing::AssertionResult Says(const std::string& text, const std::string& words) {
    if (text.find(words) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << '"' << text << "\" does not say \"" << words << '"';
}

constexpr const char* Node = "/dev/sg7";
const std::uint8_t Inquiry[6] = {0x12, 0, 0, 0, 36, 0};

class SgChannelTest : public ::testing::Test {
protected:
    sim::Bridge bridge{sim::BridgeSpec{}};
    sim::SimSgCalls calls;
    std::vector<std::string> problems;
    SgChannel channel{calls, [this](const std::string& problem) { problems.push_back(problem); }};
    LinuxSystem system;
    ScopedBackend backend{channel, system};

    void SetUp() override { calls.Route(Node, bridge, "bridge"); }

    int RunInquiry(std::uint8_t (&data)[36]) {
        std::uint32_t transferred = 0;
        return transport::ScsiCommandIn(Node, Inquiry, sizeof Inquiry, data, sizeof data, transferred);
    }
};

TEST_F(SgChannelTest, EachCommandOpensTheNodeExclusivelyAndClosesIt) {
    std::uint8_t data[36] = {};
    ASSERT_EQ(RunInquiry(data), 1);
    ASSERT_EQ(RunInquiry(data), 1);

    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + 8, 2), "QX");
    ASSERT_EQ(calls.OpenFlags().size(), 2u);
    for (int flags : calls.OpenFlags()) {
        EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
        EXPECT_NE(flags & O_EXCL, 0);
        EXPECT_NE(flags & O_NONBLOCK, 0);
    }
    EXPECT_EQ(calls.OpenCount(), 0) << "no node stays open after its command";
    ASSERT_EQ(calls.Log().size(), 2u);
    EXPECT_EQ(calls.Log()[0].transferLength, 36u);
    EXPECT_TRUE(problems.empty());
}

TEST_F(SgChannelTest, ReportsTheStatusAndSenseOfAFailedCommand) {
    PassThroughRequest request;
    request.Cdb = {0xC5};  // no bridge command
    request.CdbLength = 6;
    const PassThroughResult result = channel.Execute(Node, request);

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
        const PassThroughResult result = channel.Execute(Node, request);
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
    calls.FailOpen(Node, GetParam().error);
    std::uint8_t data[36];
    std::fill(std::begin(data), std::end(data), 0xA5);

    EXPECT_EQ(RunInquiry(data), 0);
    EXPECT_EQ(RunInquiry(data), 0);

    EXPECT_TRUE(calls.Log().empty());
    EXPECT_EQ(data[0], 0xA5) << "the caller's buffer is untouched";
    ASSERT_EQ(problems.size(), 1u) << "told once, however often it happens";
    EXPECT_TRUE(Says(problems[0], Node));
    for (const char* words : GetParam().told) EXPECT_TRUE(Says(problems[0], words));
}

INSTANTIATE_TEST_SUITE_P(Errors, SgChannelOpenFailure,
                         ::testing::Values(OpenFailure{EACCES, {"root", "CAP_SYS_RAWIO"}},
                                           OpenFailure{EPERM, {"root", "CAP_SYS_RAWIO"}},
                                           OpenFailure{EBUSY, {"busy", "does not wait"}},
                                           OpenFailure{ENOENT, {"gone"}}, OpenFailure{ENXIO, {"gone"}}));

TEST_F(SgChannelTest, ADeviceThatVanishesMidRunEndsItsWorkWithAnError) {
    calls.VanishAfter(Node, 1);
    std::uint8_t data[36] = {};
    EXPECT_EQ(RunInquiry(data), 1);
    EXPECT_EQ(RunInquiry(data), 0);
    EXPECT_EQ(calls.OpenCount(), 0);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(Says(problems[0], "gone"));
}

// A kernel that refuses the request itself: the node is closed all the same
// and the errno reaches the result and the user.
class RefusingCalls final : public SgDeviceCalls {
public:
    explicit RefusingCalls(int error) : error_(error) {}
    int Open(const char*, int, int& error) override {
        error = 0;
        ++opened;
        return 3;
    }
    int SgIo(int, sg_io_hdr&, int& error) override {
        error = error_;
        return -1;
    }
    void Close(int) override { ++closed; }
    int opened = 0;
    int closed = 0;

private:
    int error_;
};

TEST(SgChannelRefused, ClosesTheNodeAndTellsWhatTheKernelSaid) {
    const struct {
        int error;
        const char* told;
    } cases[] = {{EPERM, "CAP_SYS_RAWIO"}, {ENODEV, "gone"}, {EIO, "failed"}};
    for (const auto& c : cases) {
        RefusingCalls calls(c.error);
        std::vector<std::string> problems;
        SgChannel channel(calls, [&](const std::string& problem) { problems.push_back(problem); });
        PassThroughRequest request;
        request.Cdb = {0xFF, 0x04};
        request.CdbLength = 12;
        const PassThroughResult result = channel.Execute(Node, request);
        EXPECT_TRUE(result.Opened);
        EXPECT_FALSE(result.RequestOk);
        EXPECT_EQ(result.LastError, static_cast<std::uint32_t>(c.error));
        EXPECT_EQ(calls.closed, calls.opened);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_TRUE(Says(problems[0], Node));
        EXPECT_TRUE(Says(problems[0], c.told));
    }
}

}  // namespace
}  // namespace qx::platform::linux_sg

// The channel that stops sending to a device that timed out twice in a row,
// until the action ends; one time-out, and fast failures, pass as before.

#include <gtest/gtest.h>

#include <set>

#include "platform/backend.h"
#include "platform/silent_path_channel.h"
#include "support/sent_after_time_outs.h"
#include "support/sim_fixture.h"
#include "transport/vendor_commands.h"

namespace qx::platform {
namespace {

using qx::testing::Ending;
using qx::testing::FirstSentAfterTwoTimeOuts;
using qx::testing::SentToDevice;

// Checks a channel that withholds commands from a device after two time-outs in a row. A command
// goes from the test through SilentPathChannel to Below, which notes the device and how the
// command ended, and on to the simulated PC. Below opens a fresh list at each EndAction, so its
// lists follow the actions, and the fixture's TearDown looks through them after the test. The poll
// test has no Below in its chain and judges by the simulator's log and clock instead. These paths
// must match those written in the scenarios.
const char* const Silent = "\\\\?\\usbstor#disk#1";
const char* const Answering = "\\\\?\\usbstor#disk#2";
const char* const Refusing = "\\\\?\\usbstor#disk#3";
const char* const Unopenable = "\\\\?\\usbstor#disk#4";

// Counts what reaches the channel below the one under test, and keeps each
// action's commands as their devices saw them.
class Below final : public CommandChannel {
public:
    // Keeps a reference, so the inner channel has to outlive this object.
    explicit Below(CommandChannel& inner) : inner_(inner) {}
    PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) override {
        ++executed;
        const PassThroughResult result = inner_.Execute(devicePath, request);
        // The time-out is tested first, so it is recorded as one whatever Opened says. A command
        // that was opened and refused counts as Answered: the device did reply.
        actions.back().push_back({DeviceKey(devicePath), result.TimedOut ? Ending::TimedOut
                                                         : result.Opened  ? Ending::Answered
                                                                          : Ending::NotOpened});
        return result;
    }
    void EndAction() override {
        ++ended;
        // Later commands go to a new list, so a time-out before the end of an action and one after
        // it are not taken for two in a row.
        actions.emplace_back();
    }
    // The paths of `oneDevice` lead to one device, as the Linux channel says
    // of a bridge's two nodes.
    std::string DeviceKey(const char* devicePath) override {
        return oneDevice.count(devicePath) != 0 ? "one device" : devicePath;
    }
    int executed = 0;
    int ended = 0;
    std::set<std::string> oneDevice;
    // Starts with one empty list for the first action, because Execute appends to the last list
    // and back() needs one to exist.
    std::vector<std::vector<SentToDevice>> actions{1};

private:
    CommandChannel& inner_;
};

// Opcode 0x12 is the one the scenarios' "timeout" and "reject" entries name, so this command fails
// on those bridges.
PassThroughRequest Inquiry() {
    PassThroughRequest request;
    request.Cdb = {0x12, 0, 0, 0, 0x24, 0};
    request.CdbLength = 6;
    return request;
}

// Opcode 0x1A is not in the silent bridge's "timeout" list, so that bridge answers it. This gives
// the tests a reply to put between two time-outs.
PassThroughRequest ModeSense() {
    PassThroughRequest request;
    request.Cdb = {0x1A, 0x08, 0x20, 0, 0x28, 0};
    request.CdbLength = 6;
    return request;
}

class SilentPathChannelTest : public ::testing::Test {
protected:
    // The order of the members matters: below refers to the simulated PC and channel refers to
    // below, so they are built in that order and destroyed in reverse.
    qx::testing::SimulatedPc pc{R"({
        "bridges": {"silent": {"timeout": ["12"]}, "answering": {}, "refusing": {"reject": ["12"]}},
        "devices": [
            {"class": "disk", "path": "\\\\?\\usbstor#disk#1", "bridge": "silent"},
            {"class": "disk", "path": "\\\\?\\usbstor#disk#2", "bridge": "answering"},
            {"class": "disk", "path": "\\\\?\\usbstor#disk#3", "bridge": "refusing"},
            {"class": "disk", "path": "\\\\?\\usbstor#disk#4", "unopenable": true}
        ]})"};
    Below below{*pc};
    SilentPathChannel channel{below};

    // Whatever a test sent, no device got a command after two time-outs in a
    // row within an action.
    void TearDown() override {
        for (std::size_t a = 0; a < below.actions.size(); ++a) {
            EXPECT_EQ(FirstSentAfterTwoTimeOuts(below.actions[a]), std::nullopt) << "action " << a;
        }
    }

    // Sends one command (an INQUIRY unless said); whether it was passed on.
    bool Reached(const char* path, const PassThroughRequest& request = Inquiry()) {
        // A withheld command leaves the count below unchanged, so comparing the counts shows
        // whether it was passed on, whatever its result says.
        const int before = below.executed;
        last = channel.Execute(path, request);
        return below.executed > before;
    }
    PassThroughResult last;
};

TEST_F(SilentPathChannelTest, AfterTwoTimeOutsInARowSendsNothingMoreToThatPathUntilTheActionEnds) {
    ASSERT_TRUE(Reached(Silent));
    ASSERT_TRUE(last.TimedOut);
    EXPECT_TRUE(Reached(Silent)) << "the command after one time-out still goes out";
    ASSERT_TRUE(last.TimedOut);

    EXPECT_FALSE(Reached(Silent));
    // A withheld command reports a device that was not opened. WhyNotSent sets it apart from a
    // real failure to open, and TimedOut stays false because nothing was waited for.
    EXPECT_FALSE(last.Opened);
    EXPECT_EQ(last.WhyNotSent, NotSent::Skipped);
    EXPECT_FALSE(last.TimedOut);
    EXPECT_FALSE(Reached(Silent, ModeSense())) << "nor any other command";
    EXPECT_TRUE(Reached(Answering)) << "other devices are not held up";

    channel.EndAction();
    EXPECT_EQ(below.ended, 1) << "the end of the action is passed on";
    EXPECT_TRUE(Reached(Silent)) << "the next action tries the device again";
}

TEST_F(SilentPathChannelTest, AnAnswerBetweenTimeOutsStartsTheCountAgain) {
    // The count goes 1, 0, 1, 0, 1, 0: three time-outs in all, but no two in a row, so the sixth
    // command still goes out.
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(Reached(Silent));
        EXPECT_TRUE(last.TimedOut);
        EXPECT_TRUE(Reached(Silent, ModeSense())) << "round " << round;
        EXPECT_TRUE(last.Succeeded());
    }
}

// Paths that lead to one device count their time-outs together.
TEST(SilentPathChannelDevices, PathsOfOneDeviceShareTheirCount) {
    qx::testing::SimulatedPc pc(R"({"bridges": {"dead": {"timeout": ["12"]}},
        "devices": [{"class": "disk", "path": "\\\\?\\usbstor#disk#1", "bridge": "dead"},
                    {"class": "disk", "path": "\\\\?\\usbstor#disk#2", "bridge": "dead"}]})");
    Below below(*pc);
    // Set before the first command, so that both paths have the same device key from the start.
    below.oneDevice = {Silent, Answering};
    SilentPathChannel channel(below);
    EXPECT_TRUE(channel.Execute(Silent, Inquiry()).TimedOut);
    // One time-out on each path makes two for the device. Both paths are then skipped, and the log
    // stays at two commands.
    EXPECT_TRUE(channel.Execute(Answering, Inquiry()).TimedOut);
    EXPECT_EQ(channel.Execute(Silent, Inquiry()).WhyNotSent, NotSent::Skipped);
    EXPECT_EQ(channel.Execute(Answering, Inquiry()).WhyNotSent, NotSent::Skipped);
    EXPECT_FALSE(channel.WillSend(Answering));
    EXPECT_EQ(pc->Log().size(), 2u);
    EXPECT_EQ(FirstSentAfterTwoTimeOuts(below.actions.back()), std::nullopt);
}

TEST_F(SilentPathChannelTest, FastFailuresKeepEveryLaterCommand) {
    // One path is opened and refused, the other cannot be opened. Neither result is a time-out, so
    // four failures in a row on a path still hold nothing back.
    for (const char* path : {Refusing, Unopenable}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(Reached(path));
        ASSERT_FALSE(last.Succeeded());
        ASSERT_FALSE(last.TimedOut);
        for (int again = 0; again < 3; ++again) {
            EXPECT_TRUE(Reached(path));
            EXPECT_NE(last.WhyNotSent, NotSent::Skipped);
        }
    }
}

TEST_F(SilentPathChannelTest, SaysWhichPathsNothingMoreGoesTo) {
    // WillSend tells beforehand what Execute would do: true after no time-out and after one, false
    // after the second, true again once the action ends.
    EXPECT_TRUE(channel.WillSend(Silent));
    Reached(Silent);
    EXPECT_TRUE(channel.WillSend(Silent));
    Reached(Silent);
    EXPECT_FALSE(channel.WillSend(Silent));
    EXPECT_TRUE(channel.WillSend(Answering));
    channel.EndAction();
    EXPECT_TRUE(channel.WillSend(Silent));
}

// A flash status poll on a bridge that stopped answering ends with its second
// time-out; one that refuses fast re-reads as it always did.
TEST(SilentPathChannelPoll, EndsAtOnceOnADeviceThatStoppedAnswering) {
    struct Case {
        const char* bridge;
        // Commands expected in the simulator's log, the first read included.
        std::size_t commands;
        std::uint64_t clockMs;
    };
    // The silent bridge gets two commands, with one poll interval on top of 20'000 ms. The
    // refusing one gets the first read plus FlashPollRereads more, with one interval for each
    // reread.
    const Case cases[] = {
        {R"({"timeout": ["FF 04 12"]})", 2, 20'000 + transport::FlashPollIntervalMs},
        {R"({"reject": ["FF 04 12"]})", 1 + transport::FlashPollRereads,
         transport::FlashPollRereads * transport::FlashPollIntervalMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bridge);
        qx::testing::SimulatedPc pc(std::string(R"({"bridges": {"b": )") + c.bridge + R"(},
            "devices": [{"class": "disk", "path": "\\\\?\\usbstor#disk#1", "bridge": "b"}]})");
        SilentPathChannel channel(*pc);
        // WaitFlashStatus takes no channel, so the one under test is installed as the backend for
        // this scope.
        ScopedBackend installed(channel, *pc);
        // Both polls return 0, so the number of commands and the clock are what tell the two
        // endings apart.
        EXPECT_EQ(transport::WaitFlashStatus(Silent, 0x02), 0);
        EXPECT_EQ(pc->Log().size(), c.commands);
        EXPECT_EQ(pc->ClockMs(), c.clockMs);
    }
}

}  // namespace
}  // namespace qx::platform

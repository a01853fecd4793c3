// The channel that stops sending to a device that timed out, until the action
// ends; fast failures pass as before.

#include <gtest/gtest.h>

#include "platform/silent_path_channel.h"
#include "support/sim_fixture.h"

namespace qx::platform {
namespace {

const char* const Silent = "\\\\?\\usbstor#disk#1";
const char* const Answering = "\\\\?\\usbstor#disk#2";
const char* const Refusing = "\\\\?\\usbstor#disk#3";
const char* const Unopenable = "\\\\?\\usbstor#disk#4";

// Counts what reaches the channel below the one under test.
class Below final : public CommandChannel {
public:
    explicit Below(CommandChannel& inner) : inner_(inner) {}
    PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) override {
        ++executed;
        return inner_.Execute(devicePath, request);
    }
    void EndAction() override { ++ended; }
    int executed = 0;
    int ended = 0;

private:
    CommandChannel& inner_;
};

PassThroughRequest Inquiry() {
    PassThroughRequest request;
    request.Cdb = {0x12, 0, 0, 0, 0x24, 0};
    request.CdbLength = 6;
    return request;
}

class SilentPathChannelTest : public ::testing::Test {
protected:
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

    // Sends one INQUIRY; whether it was passed on.
    bool Reached(const char* path) {
        const int before = below.executed;
        last = channel.Execute(path, Inquiry());
        return below.executed > before;
    }
    PassThroughResult last;
};

TEST_F(SilentPathChannelTest, AfterATimeOutSendsNothingMoreToThatPathUntilTheActionEnds) {
    ASSERT_TRUE(Reached(Silent));
    ASSERT_TRUE(last.TimedOut);

    EXPECT_FALSE(Reached(Silent));
    EXPECT_FALSE(last.Opened);
    EXPECT_EQ(last.WhyNotSent, NotSent::Skipped);
    EXPECT_FALSE(last.TimedOut);
    EXPECT_TRUE(Reached(Answering)) << "other devices are not held up";

    channel.EndAction();
    EXPECT_EQ(below.ended, 1) << "the end of the action is passed on";
    EXPECT_TRUE(Reached(Silent)) << "the next action tries the device again";
}

TEST_F(SilentPathChannelTest, FastFailuresKeepEveryLaterCommand) {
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

}  // namespace
}  // namespace qx::platform

// How the tool tells failures apart and finds their sense data, on scripted
// channel results.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "cli/output/command_failure.h"

namespace qx::cli {
namespace {

using platform::PassThroughRequest;
using platform::PassThroughResult;

// The first four values read in order: device opened, command completed, system error code, SCSI
// status. The table in the last test shows each one deciding the message: a false first value
// gives "could not open", a false second one "the system refused".
const PassThroughResult Good{true, true, 0, 0, 18};
// Status 0x02 is SCSI's CHECK CONDITION. The result carries no sense bytes of its own, so the
// watch has to wait for a REQUEST SENSE.
const PassThroughResult CheckCondition{true, true, 0, 0x02, 0};
// A request whose time-out ran out, as every platform reports it.
PassThroughResult TimedOutAfter(std::uint32_t lastError) {
    // Opened but not completed is also the shape of a plain system error, so the flag set next is
    // what tells the two apart, whatever lastError holds.
    PassThroughResult result{true, false, lastError, 0, 0};
    result.TimedOut = true;
    return result;
}
// The other fields keep their defaults, so the reason alone has to select the message.
PassThroughResult NotSentBecause(platform::NotSent reason) {
    PassThroughResult result;
    result.WhyNotSent = reason;
    return result;
}
// Fixed-format sense data: byte 2 holds the sense key (5, Illegal Request), byte 12 the additional
// code (0x26), and byte 7 says that 10 more bytes follow the first 8, which makes the 18 here.
const std::vector<std::uint8_t> InvalidParameterSense = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0,
                                                         0,    0, 0,    0x26, 0, 0, 0, 0, 0};

// Answers each command with the next scripted result and data-in bytes.
class ScriptedChannel final : public platform::CommandChannel {
public:
    struct Answer {
        PassThroughResult result;
        std::vector<std::uint8_t> data;
    };
    // Script one answer for each command a test sends: Execute takes the front without looking
    // whether there is one.
    std::deque<Answer> answers;

    PassThroughResult Execute(const char*, const PassThroughRequest& request) override {
        Answer answer = answers.front();
        answers.pop_front();
        // An answer without data leaves the caller's buffer as it was. A longer answer than the
        // request has room for is cut to DataTransferLength.
        if (!answer.data.empty()) {
            std::memcpy(request.DataBuffer, answer.data.data(),
                        std::min<std::size_t>(answer.data.size(), request.DataTransferLength));
        }
        return answer.result;
    }
    // Puts the code into the words, so an expected message such as "words for 32" proves that the
    // right error number was looked up.
    std::string ErrorText(std::uint32_t code) override { return "words for " + std::to_string(code); }
};

// The request borrows the data pointer, so the buffer must outlive its use. CdbLength comes from
// the vector's size, and the cdb must fit the request's Cdb array.
PassThroughRequest Request(std::vector<std::uint8_t> cdb, void* data = nullptr, std::uint32_t length = 0) {
    PassThroughRequest request;
    std::copy(cdb.begin(), cdb.end(), request.Cdb.begin());
    request.CdbLength = static_cast<std::uint8_t>(cdb.size());
    request.DataBuffer = data;
    request.DataTransferLength = length;
    return request;
}

const std::vector<std::uint8_t> ModeSelect = {0x15, 0x11, 0, 0, 0x0C, 0};
// A six-byte command padded to twelve bytes. Byte 4 asks for 0x12 = 18 bytes, the size of the
// fixture's buffer.
const std::vector<std::uint8_t> RequestSense = {0x03, 0, 0, 0, 0x12, 0, 0, 0, 0, 0, 0, 0};

// The watch is built around the channel and passes commands on to it, so the channel must be
// declared first. GoogleTest makes a new fixture for each test, so no failure carries over from
// one test to another.
class FailureWatchTest : public ::testing::Test {
protected:
    ScriptedChannel channel;
    FailureWatch watch{channel};
    std::uint8_t buffer[18] = {};

    // Each command gets the same 18-byte buffer, which is not cleared in between. For a REQUEST
    // SENSE this is where the scripted sense bytes arrive and where the watch can read them.
    void Send(const char* path, const std::vector<std::uint8_t>& cdb) {
        watch.Execute(path, Request(cdb, buffer, sizeof buffer));
    }
};

TEST_F(FailureWatchTest, SenseOfTheRequestSenseRightAfterTheFailureOnTheSamePath) {
    channel.answers = {{CheckCondition, {}}, {Good, InvalidParameterSense}};
    Send("disk", ModeSelect);
    // The wait lasts from a CHECK CONDITION without sense to the next command, whatever that is.
    EXPECT_TRUE(watch.AwaitsSense());
    Send("disk", RequestSense);
    EXPECT_FALSE(watch.AwaitsSense());
    ASSERT_TRUE(watch.First());
    EXPECT_EQ(DescribeFailure(*watch.First()),
              "MODE SELECT(6) ended with CHECK CONDITION: Illegal Request: Invalid field in parameter list");
    const nlohmann::json json = FailureJson(*watch.First());
    EXPECT_EQ(json["sense"], "70 00 05 00 00 00 00 0A 00 00 00 00 26 00 00 00 00 00");
    EXPECT_EQ(json["sense_text"], "Illegal Request: Invalid field in parameter list");
    EXPECT_EQ(json["kind"], "device_status");
    EXPECT_EQ(json["cdb"], "15 11 00 00 0C 00");
}

// A driver below the tool may fetch the sense itself (usb-storage and uas do),
// so the tool's REQUEST SENSE finds "No Sense" and nothing more: the words say
// none came back rather than name "No Sense" as the device's reason.
TEST_F(FailureWatchTest, SenseThatADriverTookFirstIsSaidToBeMissing) {
    // The first two rows both have sense key 0 and differ in byte 13 alone: codes 00/00 say
    // nothing, while 00/06 names a reason and is therefore reported.
    const struct {
        const char* name;
        std::vector<std::uint8_t> sense;
        const char* words;
    } cases[] = {
        {"nothing left", {0x70, 0, 0x00, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x00, 0x00, 0, 0, 0, 0},
         "no sense data came back for it (REQUEST SENSE found none)"},
        {"no sense key but a reason", {0x70, 0, 0x00, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x00, 0x06, 0, 0, 0, 0},
         "No Sense: I/O process terminated"},
        {"a reason of its own", InvalidParameterSense, "Illegal Request: Invalid field in parameter list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The watch keeps its first failure, so without this the second row would still be judged
        // by the first row's sense.
        watch.Clear();
        channel.answers = {{CheckCondition, {}}, {Good, c.sense}};
        Send("disk", ModeSelect);
        Send("disk", RequestSense);
        ASSERT_TRUE(watch.First());
        EXPECT_EQ(DescribeFailure(*watch.First()), std::string("MODE SELECT(6) ended with CHECK CONDITION: ") + c.words);
        EXPECT_EQ(FailureJson(*watch.First())["sense_text"], c.words);
    }
}

TEST_F(FailureWatchTest, SenseThatIsNotTheFailuresOwnIsNotTaken) {
    // A command between, another path, or a second failure: the sense data
    // belongs to something else.
    channel.answers = {{CheckCondition, {}}, {Good, {}}, {Good, InvalidParameterSense}};
    Send("disk", ModeSelect);
    // An INQUIRY that succeeds. Even a good command ends the wait, because the device's sense data
    // need no longer be about the MODE SELECT.
    Send("disk", {0x12, 0, 0, 0, 0x24, 0});
    EXPECT_FALSE(watch.AwaitsSense());
    Send("disk", RequestSense);
    // The channel did deliver readable sense data, so an empty vector means that the watch chose
    // not to take it.
    EXPECT_TRUE(watch.First()->sense.empty());

    watch.Clear();
    channel.answers = {{CheckCondition, {}}, {Good, InvalidParameterSense}};
    Send("disk", ModeSelect);
    Send("cdrom", RequestSense);
    EXPECT_TRUE(watch.First()->sense.empty());
    // With no REQUEST SENSE of its own to go by, the description stops at the status and does not
    // claim that none was found.
    EXPECT_EQ(DescribeFailure(*watch.First()), "MODE SELECT(6) ended with CHECK CONDITION");
}

TEST_F(FailureWatchTest, SenseThatCameWithTheStatusAndTheFirstFailureKept) {
    PassThroughResult withSense = CheckCondition;
    // Descriptor format (0x72) has the key in byte 1 and the codes in bytes 2 and 3, unlike the
    // fixed format above: 05 with 24/00 reads as Illegal Request, Invalid field in CDB.
    const std::uint8_t descriptor[] = {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0};
    std::memcpy(withSense.Sense.data(), descriptor, sizeof descriptor);
    withSense.SenseLength = sizeof descriptor;
    channel.answers = {{withSense, {}}, {CheckCondition, {}}};
    Send("disk", {0x1A, 0x08, 0x20, 0, 0x40, 0});
    EXPECT_FALSE(watch.AwaitsSense());
    // A second failure, which must not replace the first: the description below still speaks of
    // MODE SENSE.
    Send("disk", ModeSelect);
    EXPECT_EQ(DescribeFailure(*watch.First()), "MODE SENSE(6) ended with CHECK CONDITION: Illegal Request: Invalid field in CDB");
}

TEST_F(FailureWatchTest, OpenFailuresTimeOutsAndSystemErrorsAreToldApart) {
    // The two kinds differ in detail: system_error and device_status both end a run as
    // device_failed, while the other kinds keep their name.
    struct Case {
        PassThroughResult result;
        const char* message;
        const char* kind;
        const char* errorKind;  // what a run that ends on it reports
    };
    // Error 121 appears with and without the TimedOut flag, and time-outs appear with 121 and with
    // 0: the flag decides, not the number.
    const Case cases[] = {
        {{false, false, 32, 0, 0}, "could not open the device for MODE SELECT(6): words for 32", "not_opened", "not_opened"},
        {NotSentBecause(platform::NotSent::WrongDevice),
         "the device at disk is no longer usb\\vid_2f1a&pid_0753\\3c4d; MODE SELECT(6) was not sent", "wrong_device",
         "wrong_device"},
        {NotSentBecause(platform::NotSent::Skipped), "not sent: disk timed out twice in a row earlier in this run", "skipped", "skipped"},
        {TimedOutAfter(121), "MODE SELECT(6) timed out (no answer within the pass-through time-out)", "timed_out", "timed_out"},
        {TimedOutAfter(0), "MODE SELECT(6) timed out (no answer within the pass-through time-out)", "timed_out", "timed_out"},
        {{true, false, 121, 0, 0}, "the system refused MODE SELECT(6): words for 121", "system_error", "device_failed"},
        {{true, false, 1117, 0, 0}, "the system refused MODE SELECT(6): words for 1117", "system_error", "device_failed"},
        {{true, true, 0, 0x08, 0}, "MODE SELECT(6) ended with BUSY", "device_status", "device_failed"},
    };
    // Told once, before the loop: the wrong_device row comes after two calls of Clear and still
    // needs the ID, so Clear must keep the known devices. The second entry shows that the ID is
    // looked up by path.
    watch.KnowDevices({{"disk", "usb\\vid_2f1a&pid_0753\\3c4d"}, {"cdrom", "usb\\vid_2f1a&pid_0713\\5e6f"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        watch.Clear();
        // The second answer holds valid sense data, so a watch that took it after the wrong kind
        // of failure would add a reason to the message and fail the comparison.
        channel.answers = {{c.result, {}}, {Good, InvalidParameterSense}};
        Send("disk", ModeSelect);
        EXPECT_FALSE(watch.AwaitsSense());
        Send("disk", RequestSense);  // sense data is taken after CHECK CONDITION only
        EXPECT_EQ(DescribeFailure(*watch.First()), c.message);
        EXPECT_EQ(FailureJson(*watch.First())["kind"], c.kind);
        EXPECT_STREQ(ErrorKindName(ErrorKindOf(*watch.First())), c.errorKind);
    }
}

}  // namespace
}  // namespace qx::cli

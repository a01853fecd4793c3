// The transport's rules, seen from the channel: what each request carries,
// the one-byte carrier, the success rule, and what a failed open leaves.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/backend.h"
#include "platform/null_backend.h"
#include "transport/pass_through.h"

namespace qx::transport {
namespace {

using platform::DataDirection;
using platform::PassThroughRequest;
using platform::PassThroughResult;

// Records each request and answers with a scripted result and data-in bytes.
class ScriptedChannel final : public platform::CommandChannel {
public:
    // The default answer is success: opened, request accepted, error 0, SCSI status 0 and 0 bytes
    // moved. A test changes the part it is about before it makes its call.
    PassThroughResult result{true, true, 0, 0, 0};
    std::vector<std::uint8_t> replyData;
    // What one Execute call saw. The data-out bytes are copied because the request holds a bare
    // pointer, which may point to a buffer that is gone once the call returns; afterwards that
    // pointer is fit for comparing, not for reading.
    struct Seen {
        std::string path;
        PassThroughRequest request;
        std::vector<std::uint8_t> dataOut;
    };
    std::vector<Seen> seen;

    PassThroughResult Execute(const char* path, const PassThroughRequest& request) override {
        Seen entry{path, request, {}};
        auto* data = static_cast<std::uint8_t*>(request.DataBuffer);
        // For data-in the buffer holds nothing the caller sent, so it is not recorded.
        if (request.Direction == DataDirection::Out && data != nullptr) {
            entry.dataOut.assign(data, data + request.DataTransferLength);
        }
        seen.push_back(entry);
        // The reply is written even when the scripted result is a failure, but not when the path
        // did not open. An empty replyData stands for a device that moved nothing and leaves the
        // buffer as the transport prepared it.
        if (result.Opened && request.Direction == DataDirection::In && data != nullptr && !replyData.empty()) {
            // Copies the smaller of the two sizes, so a long reply cannot run past the length the
            // request gave.
            std::memcpy(data, replyData.data(), std::min<std::size_t>(replyData.size(), request.DataTransferLength));
        }
        return result;
    }
};

class PassThroughTest : public ::testing::Test {
protected:
    // Order matters here: guard refers to channel and system, so they are declared before it and
    // destroyed after it.
    ScriptedChannel channel;
    platform::NullSystem system;
    platform::ScopedBackend guard{channel, system};
    // A value no test sets as a length, so a call that leaves the count alone can be recognised.
    std::uint32_t transferred = 0xDEAD;
};

// An INQUIRY padded to 12 bytes, with allocation length 0x28, which is 40.
constexpr std::uint8_t Inquiry[12] = {0x12, 0, 0, 0, 0x28, 0, 0, 0, 0, 0, 0, 0};

TEST_F(PassThroughTest, RequestCarriesCdbDirectionLengthTimeoutAndTarget) {
    std::uint8_t buffer[40] = {};
    // Fewer bytes than the 40 asked for, so the count that comes back must be the channel's figure
    // and not the requested length.
    channel.result.DataTransferLength = 36;
    ASSERT_EQ(ScsiCommandIn("\\\\?\\dev", Inquiry, 12, buffer, 40, transferred), 1);
    ASSERT_EQ(channel.seen.size(), 1u);
    const PassThroughRequest& request = channel.seen[0].request;
    EXPECT_EQ(channel.seen[0].path, "\\\\?\\dev");
    EXPECT_EQ(request.CdbLength, 12);
    EXPECT_EQ(0, std::memcmp(request.Cdb.data(), Inquiry, 12));
    EXPECT_EQ(request.Direction, DataDirection::In);
    EXPECT_EQ(request.DataTransferLength, 40u);
    // Transfers longer than one byte use the caller's own buffer, without a carrier in between.
    EXPECT_EQ(request.DataBuffer, buffer);
    EXPECT_EQ(request.TimeOutValue, 10u);
    EXPECT_EQ(request.PathId, 0);
    EXPECT_EQ(request.TargetId, 1);
    EXPECT_EQ(request.Lun, 0);
    EXPECT_EQ(transferred, 36u);
}

// With no data to move, the direction cannot be inferred from the buffer or the length. It has to
// follow from which function was called.
TEST_F(PassThroughTest, ZeroLengthKeepsTheDirectionOfTheOperation) {
    const std::uint8_t cdb[6] = {0x00};
    ASSERT_EQ(ScsiCommandIn("p", cdb, 6, nullptr, 0, transferred), 1);
    ASSERT_EQ(ScsiCommandOut("p", cdb, 6, nullptr, 0, transferred), 1);
    EXPECT_EQ(channel.seen[0].request.Direction, DataDirection::In);
    EXPECT_EQ(channel.seen[1].request.Direction, DataDirection::Out);
    EXPECT_EQ(channel.seen[0].request.DataTransferLength, 0u);
    EXPECT_EQ(channel.seen[1].request.DataBuffer, nullptr);
}

TEST_F(PassThroughTest, OneByteInTravelsAsTwoThroughACarrier) {
    // Two different bytes, so the test can see that the first is delivered and the second dropped.
    channel.replyData = {0x5A, 0x77};
    std::uint8_t byte[2] = {0x11, 0x22};
    ASSERT_EQ(ScsiCommandIn("p", Inquiry, 12, byte, 1, transferred), 1);
    EXPECT_EQ(channel.seen[0].request.DataTransferLength, 2u);
    EXPECT_NE(channel.seen[0].request.DataBuffer, byte);
    EXPECT_EQ(byte[0], 0x5A);
    EXPECT_EQ(byte[1], 0x22) << "the second carrier byte never reaches the caller";
}

// The carrier is cleared before the request and copied back even after a failure. The caller's
// 0x99 thus becomes 0 although the device sent nothing, while the transferred count keeps its old
// value.
TEST_F(PassThroughTest, OneByteInFailingStillDeliversTheClearedCarrier) {
    channel.result.ScsiStatus = 2;  // CHECK CONDITION, device wrote nothing
    std::uint8_t byte = 0x99;
    EXPECT_EQ(ScsiCommandIn("p", Inquiry, 12, &byte, 1, transferred), 0);
    EXPECT_EQ(byte, 0x00);
    EXPECT_EQ(transferred, 0xDEADu);
}

TEST_F(PassThroughTest, OneByteOutSendsTheByteAndAZero) {
    const std::uint8_t byte = 0xA5;
    ASSERT_EQ(ScsiCommandOut("p", Inquiry, 12, &byte, 1, transferred), 1);
    EXPECT_EQ(channel.seen[0].request.DataTransferLength, 2u);
    // The added byte has the fixed value 0 and is not read from beyond the caller's single byte.
    EXPECT_EQ(channel.seen[0].dataOut, (std::vector<std::uint8_t>{0xA5, 0x00}));
}

TEST_F(PassThroughTest, UnopenedPathLeavesBufferAndTransferredAlone) {
    // The default result stands for a path that did not open. Unlike the CHECK CONDITION case
    // above, the carrier is then not copied back, so the caller's byte survives.
    channel.result = {};
    std::uint8_t byte = 0x99;
    EXPECT_EQ(ScsiCommandIn("p", Inquiry, 12, &byte, 1, transferred), 0);
    EXPECT_EQ(byte, 0x99);
    EXPECT_EQ(transferred, 0xDEADu);
}

// Each failing row but the last breaks one condition and keeps the others good, so dropping one
// check from the rule makes a row fail. The time-out row has both a rejected request and an error.
TEST_F(PassThroughTest, SuccessNeedsRequestOkNoErrorAndGoodStatus) {
    struct Case {
        PassThroughResult result;
        int expected;
    };
    const Case cases[] = {
        {{true, true, 0, 0, 0}, 1},
        {{true, false, 0, 0, 0}, 0},   // request rejected
        {{true, true, 31, 0, 0}, 0},   // error pending although the request returned success
        {{true, true, 0, 2, 0}, 0},    // CHECK CONDITION
        {{true, true, 0, 8, 0}, 0},    // BUSY
        {{true, false, 121, 0, 0}, 0}, // time-out
    };
    for (const Case& c : cases) {
        channel.result = c.result;
        // Four bytes long, which keeps the one-byte carrier out of this test.
        std::uint8_t buffer[4] = {};
        EXPECT_EQ(ScsiCommandIn("p", Inquiry, 12, buffer, 4, transferred), c.expected);
    }
}

// A negative length, a missing buffer with a nonzero length, and a CDB of 17 bytes must be refused
// before the channel is called. Inquiry has just 12 bytes, so copying 17 of them before the check
// would read past its end.
TEST_F(PassThroughTest, MalformedCallsReachNoDevice) {
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(ScsiCommandIn("p", Inquiry, 12, buffer, -1, transferred), 0);
    EXPECT_EQ(ScsiCommandIn("p", Inquiry, 12, nullptr, 4, transferred), 0);
    EXPECT_EQ(ScsiCommandIn("p", Inquiry, 17, buffer, 4, transferred), 0);
    EXPECT_TRUE(channel.seen.empty());
}

TEST_F(PassThroughTest, RequestSenseSendsTwelveByteCdbForEighteenBytes) {
    EXPECT_EQ(RequestSense("p"), 1);
    ASSERT_EQ(channel.seen.size(), 1u);
    const PassThroughRequest& request = channel.seen[0].request;
    EXPECT_EQ(request.CdbLength, 12);
    // Byte 4 is the allocation length, 0x12 or 18, and matches the transfer length checked below.
    // The six-byte command is filled up with zeros to 12.
    const std::uint8_t expected[12] = {0x03, 0, 0, 0, 0x12, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(request.Cdb.data(), expected, 12));
    EXPECT_EQ(request.Direction, DataDirection::In);
    EXPECT_EQ(request.DataTransferLength, 18u);
}

}  // namespace
}  // namespace qx::transport

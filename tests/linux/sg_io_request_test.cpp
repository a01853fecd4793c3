// The SG_IO request as the sg driver receives it, and the result record read
// back from the driver's answer.

#include "platform/linux/sg_io_request.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::platform::linux_sg {
namespace {

// One row of the header-building test: the request's shape, and the transfer direction the sg
// header must show for it. `transferLength` also decides whether the request gets a data buffer at
// all; zero means a null pointer.
struct RequestCase {
    const char* name;
    DataDirection direction;
    std::uint8_t cdbLength;
    std::uint32_t transferLength;
    int expectedDirection;
};

class SgIoHeaderBuild : public ::testing::TestWithParam<RequestCase> {};

// Builds a header from one row and checks it field by field. No ioctl is made, so the data buffer
// is never read or written; its address alone matters.
TEST_P(SgIoHeaderBuild, CarriesTheRequestAndNothingMore) {
    const RequestCase& c = GetParam();
    // As large as the longest transfer among the rows, 64 bytes. A row with a longer one needs a
    // larger array, or the request would claim more than the buffer holds.
    std::uint8_t data[64] = {};
    PassThroughRequest request;
    // Every CDB byte set, so bytes past the length would show if copied.
    for (std::size_t i = 0; i < request.Cdb.size(); ++i) request.Cdb[i] = static_cast<std::uint8_t>(0xA0 + i);
    request.CdbLength = c.cdbLength;
    request.Direction = c.direction;
    request.DataBuffer = c.transferLength > 0 ? data : nullptr;
    request.DataTransferLength = c.transferLength;
    request.TimeOutValue = 10;

    SgIoBuffers buffers;
    // Filled with a non-zero value first, so that the zero found in the first sense byte below
    // shows that building the header cleared it.
    buffers.Sense.fill(0xEE);
    const sg_io_hdr header = BuildSgIoHeader(request, buffers);

    EXPECT_EQ(header.interface_id, 'S');
    EXPECT_EQ(header.dxfer_direction, c.expectedDirection);
    EXPECT_EQ(header.cmd_len, c.cdbLength);
    // The header points into `buffers` and holds no copy, so `buffers` must outlive every use of
    // the header. Asserted, since the loop below reads through this pointer.
    ASSERT_EQ(header.cmdp, buffers.Cdb.data());
    // With a length of 6, bytes 0 to 5 are 0xA0 to 0xA5 and the rest must be zero.
    for (std::size_t i = 0; i < buffers.Cdb.size(); ++i) {
        EXPECT_EQ(header.cmdp[i], i < c.cdbLength ? request.Cdb[i] : 0) << "CDB byte " << i;
    }
    EXPECT_EQ(header.dxfer_len, c.transferLength);
    EXPECT_EQ(header.dxferp, c.transferLength > 0 ? static_cast<void*>(data) : nullptr);
    // The request counts its time-out in seconds, the sg header in milliseconds: 10 becomes 10000.
    EXPECT_EQ(header.timeout, 10000u);
    EXPECT_EQ(header.sbp, buffers.Sense.data());
    EXPECT_EQ(header.mx_sb_len, 32);
    EXPECT_EQ(buffers.Sense[0], 0) << "the sense buffer starts clear";
    EXPECT_EQ(header.iovec_count, 0);
    EXPECT_EQ(header.flags, 0u);
}

// The names become part of the test names, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Requests, SgIoHeaderBuild,
    ::testing::Values(RequestCase{"SixByteDataIn", DataDirection::In, 6, 36, SG_DXFER_FROM_DEV},
                      RequestCase{"TwelveByteDataOut", DataDirection::Out, 12, 12, SG_DXFER_TO_DEV},
                      // No data is said as such, whichever way the request points.
                      RequestCase{"DataInWithoutData", DataDirection::In, 12, 0, SG_DXFER_NONE},
                      RequestCase{"DataOutWithoutData", DataDirection::Out, 6, 0, SG_DXFER_NONE},
                      RequestCase{"SixteenByteDataIn", DataDirection::In, 16, 64, SG_DXFER_FROM_DEV}),
    [](const auto& info) { return std::string(info.param.name); });

// One answer from the driver and the result expected of it. `error` counts when `ioctlResult`
// reports a failure; the header fields count when it is 0.
struct ResultCase {
    const char* name;
    int ioctlResult;
    int error;
    unsigned char status;
    unsigned short hostStatus;
    unsigned short driverStatus;
    unsigned dxferLength;
    int resid;
    unsigned char senseWritten;
    // expected
    bool requestOk;
    std::uint32_t lastError;
    std::uint32_t moved;
    bool succeeded;
    // Defaulted, so a row that is no time-out can leave it out.
    bool timedOut = false;
};

class SgIoResultRead : public ::testing::TestWithParam<ResultCase> {};

TEST_P(SgIoResultRead, FollowsTheSuccessRule) {
    const ResultCase& c = GetParam();
    SgIoBuffers buffers;
    // The pattern runs from 0x70 up and holds no zero, so a byte copied from past the sense length
    // cannot pass for a cleared one.
    for (std::size_t i = 0; i < buffers.Sense.size(); ++i) buffers.Sense[i] = static_cast<std::uint8_t>(0x70 + i);
    sg_io_hdr header{};
    header.status = c.status;
    header.host_status = c.hostStatus;
    header.driver_status = c.driverStatus;
    header.dxfer_len = c.dxferLength;
    header.resid = c.resid;
    header.sb_len_wr = c.senseWritten;

    const PassThroughResult result = ReadSgIoResult(c.ioctlResult, c.error, header, buffers);

    // True even where the ioctl failed: the node had been opened by then, and `RequestOk` tells of
    // the failure.
    EXPECT_TRUE(result.Opened);
    EXPECT_EQ(result.RequestOk, c.requestOk);
    EXPECT_EQ(result.LastError, c.lastError);
    EXPECT_EQ(result.DataTransferLength, c.moved);
    EXPECT_EQ(result.Succeeded(), c.succeeded);
    EXPECT_EQ(result.TimedOut, c.timedOut);
    // A failed ioctl leaves no sense to trust, so 0 is expected. Otherwise the driver's count
    // holds, cut to the 32 bytes there is room for: 60 becomes 32.
    const std::uint8_t senseLength = c.ioctlResult == 0 ? std::min<std::uint8_t>(c.senseWritten, 32) : 0;
    ASSERT_EQ(result.SenseLength, senseLength);
    for (std::size_t i = 0; i < result.Sense.size(); ++i) {
        EXPECT_EQ(result.Sense[i], i < senseLength ? buffers.Sense[i] : 0) << "sense byte " << i;
    }
}

// A host or driver failure gives 0x10000 plus the host status in the low byte and the driver
// status in the next: host 0x03 gives 0x10003, driver 0x06 gives 0x10600. The moved count is
// length less residual, 36 - 30 = 6, and is kept even when the driver reports an error. Driver
// status 0x08 alone passes, but 0x0C also carries 0x04 and fails.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SgIoResultRead,
    ::testing::Values(
        ResultCase{"Good", 0, 0, 0x00, 0, 0, 36, 0, 0, true, 0, 36, true},
        ResultCase{"ShortTransfer", 0, 0, 0x00, 0, 0, 36, 30, 0, true, 0, 6, true},
        // The driver's "sense follows" flag is no driver error: the request
        // went through and CHECK CONDITION decides.
        ResultCase{"CheckConditionWithSense", 0, 0, 0x02, 0, 0x08, 18, 18, 18, true, 0, 0, false},
        ResultCase{"BusyDevice", 0, 0, 0x08, 0, 0, 12, 12, 0, true, 0, 0, false},
        // The ioctl's own failure: its errno is the last error, nothing else counts.
        ResultCase{"IoctlRefused", -1, 1, 0x00, 0, 0, 12, 0, 0, false, 1, 0, false},
        ResultCase{"TimedOutOnTheHost", 0, 0, 0x00, 0x03, 0, 12, 12, 0, false, 0x10003, 0, false, true},
        ResultCase{"TimedOutInTheDriver", 0, 0, 0x00, 0, 0x06, 12, 12, 0, false, 0x10600, 0, false, true},
        ResultCase{"DeviceGoneOnTheHost", 0, 0, 0x00, 0x01, 0, 12, 12, 0, false, 0x10001, 0, false},
        ResultCase{"DriverError", 0, 0, 0x00, 0, 0x04, 12, 0, 0, false, 0x10400, 12, false},
        ResultCase{"DriverErrorWithSense", 0, 0, 0x02, 0, 0x0C, 18, 0, 18, false, 0x10C00, 18, false},
        // A residual outside 0..length never makes the count wrap.
        ResultCase{"NegativeResidual", 0, 0, 0x00, 0, 0, 12, -4, 0, true, 0, 12, true},
        ResultCase{"ResidualPastLength", 0, 0, 0x00, 0, 0, 12, 40, 0, true, 0, 0, true},
        ResultCase{"SenseLongerThanTheBuffer", 0, 0, 0x02, 0, 0x08, 0, 0, 60, true, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::platform::linux_sg

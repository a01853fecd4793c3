// The pass-through request as the storage driver receives it: the bytes of
// the built structure at the positions the driver reads, on the build's own
// architecture.

#include "platform/win32/pass_through_direct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace qx::platform::win32 {
namespace {

constexpr bool Is64Bit = sizeof(void*) == 8;

// Published positions of the members the caller fills.
struct Layout {
    std::size_t size, dataTransferLength, timeOutValue, dataBuffer, senseInfoOffset, cdb;
};
constexpr Layout Published = Is64Bit ? Layout{56, 12, 16, 24, 32, 36} : Layout{44, 12, 16, 20, 24, 28};

template <typename T>
T At(const SCSI_PASS_THROUGH_DIRECT& direct, std::size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&direct) + offset, sizeof value);
    return value;
}

struct Case {
    const char* name;
    DataDirection direction;
    std::uint8_t cdbLength;
    std::uint32_t transferLength;
    bool withBuffer;
    std::uint8_t expectedDataIn;
    std::size_t expectedCdbBytes;
};

class PassThroughDirectLayout : public ::testing::TestWithParam<Case> {};

TEST_P(PassThroughDirectLayout, FillsEveryMemberAtItsPublishedPosition) {
    const Case& c = GetParam();
    std::uint8_t data[64] = {};
    PassThroughRequest request;
    // Every CDB byte set, so bytes past the length would show if copied.
    for (std::size_t i = 0; i < request.Cdb.size(); ++i) request.Cdb[i] = static_cast<std::uint8_t>(0xA0 + i);
    request.CdbLength = c.cdbLength;
    request.Direction = c.direction;
    request.DataBuffer = c.withBuffer ? data : nullptr;
    request.DataTransferLength = c.transferLength;
    request.TimeOutValue = 10;

    const SCSI_PASS_THROUGH_DIRECT direct = BuildPassThroughDirect(request);

    ASSERT_EQ(sizeof direct, Published.size);
    EXPECT_EQ(At<std::uint16_t>(direct, 0), Published.size);  // Length
    EXPECT_EQ(At<std::uint8_t>(direct, 2), 0);                // ScsiStatus
    EXPECT_EQ(At<std::uint8_t>(direct, 3), 0);                // PathId
    EXPECT_EQ(At<std::uint8_t>(direct, 4), 1);                // TargetId
    EXPECT_EQ(At<std::uint8_t>(direct, 5), 0);                // Lun
    EXPECT_EQ(At<std::uint8_t>(direct, 6), c.cdbLength);      // CdbLength
    EXPECT_EQ(At<std::uint8_t>(direct, 7), 0);                // SenseInfoLength
    EXPECT_EQ(At<std::uint8_t>(direct, 8), c.expectedDataIn);
    EXPECT_EQ(At<std::uint32_t>(direct, Published.dataTransferLength), c.transferLength);
    EXPECT_EQ(At<std::uint32_t>(direct, Published.timeOutValue), 10u);
    EXPECT_EQ(At<void*>(direct, Published.dataBuffer), c.withBuffer ? static_cast<void*>(data) : nullptr);
    EXPECT_EQ(At<std::uint32_t>(direct, Published.senseInfoOffset), 48u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(At<std::uint8_t>(direct, Published.cdb + i), i < c.expectedCdbBytes ? request.Cdb[i] : 0)
            << "CDB byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, PassThroughDirectLayout,
    ::testing::Values(Case{"SixByteDataIn", DataDirection::In, 6, 36, true, 1, 6},
                      Case{"TwelveByteDataOutWithoutData", DataDirection::Out, 12, 0, false, 0, 12},
                      Case{"TwelveByteDataInWithoutData", DataDirection::In, 12, 0, false, 1, 12},
                      Case{"SixteenByteDataOut", DataDirection::Out, 16, 64, true, 0, 16},
                      // A length the field cannot hold is passed on for the
                      // driver to refuse; the copy stays inside the field.
                      Case{"LengthPastTheField", DataDirection::In, 20, 2, true, 1, 16}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::platform::win32

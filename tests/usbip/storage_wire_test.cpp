// Bulk-only wrappers and UAS information units, byte for byte.

#include <gtest/gtest.h>

#include "sim/usbip/storage_wire.h"

namespace qx::sim::usbip {
namespace {

// The CDB bytes are fixed at the six of an INQUIRY, while cdbLength only goes into the length
// byte, so a test can declare a length that differs from what was written. Passing another value
// for first spoils the signature.
Bytes Wrapper(std::uint8_t cdbLength, std::uint8_t first = 0x55) {
    // Tag and length are little-endian: 78 56 34 12 reads as 0x12345678 and 24 00 00 00 as 36. The
    // 0x80 flag marks data in.
    Bytes cbw{first, 0x53, 0x42, 0x43, 0x78, 0x56, 0x34, 0x12, 0x24, 0x00, 0x00, 0x00, 0x80, 0x00, cdbLength};
    const Bytes cdb{0x12, 0x00, 0x00, 0x00, 0x24, 0x00};
    cbw.insert(cbw.end(), cdb.begin(), cdb.end());
    cbw.resize(CommandWrapperSize, 0);
    return cbw;
}

TEST(StorageWire, CommandWrapper) {
    const auto wrapper = ParseCommandWrapper(Wrapper(6));
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->tag, 0x12345678u);
    EXPECT_EQ(wrapper->transferLength, 36u);
    EXPECT_TRUE(wrapper->in);
    EXPECT_EQ(wrapper->cdb, (Bytes{0x12, 0x00, 0x00, 0x00, 0x24, 0x00}));
    // The declared length decides the size: six INQUIRY bytes plus six of the zero padding.
    EXPECT_EQ(ParseCommandWrapper(Wrapper(12))->cdb.size(), 12u);

    Bytes longer = Wrapper(6);
    longer.push_back(0);
    // One defect each: a wrong signature byte, an empty CDB, a CDB one byte over the 16-byte
    // field, and a wrapper one byte too long.
    for (const Bytes& bad : {Wrapper(6, 0x56), Wrapper(0), Wrapper(17), longer}) {
        EXPECT_FALSE(ParseCommandWrapper(bad));
    }
}

TEST(StorageWire, StatusWrapper) {
    EXPECT_EQ(StatusWrapper(0x12345678, 0x24, WrapperStatus::Failed),
              (Bytes{0x55, 0x53, 0x42, 0x53, 0x78, 0x56, 0x34, 0x12, 0x24, 0x00, 0x00, 0x00, 0x01}));
}

TEST(StorageWire, UasRequests) {
    Bytes command(32, 0);
    command[0] = 0x01;
    command[3] = 0x02;  // tag 2
    command[16] = 0x1A;
    command[17] = 0x08;
    const auto parsed = ParseUasRequest(command);
    ASSERT_TRUE(parsed && parsed->command);
    EXPECT_EQ(parsed->command->tag, 2);
    ASSERT_EQ(parsed->command->cdb.size(), 16u);  // the IU's field, zero-padded
    EXPECT_EQ(parsed->command->cdb[1], 0x08);

    // The request's own tag 1 is in bytes 2 and 3, the function in byte 4, and the tag of the
    // command to abort in bytes 6 and 7.
    const Bytes abort{0x05, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto task = ParseUasRequest(abort);
    ASSERT_TRUE(task && task->taskManagement);
    EXPECT_EQ(task->taskManagement->tag, 1);
    EXPECT_EQ(task->taskManagement->function, AbortTask);
    EXPECT_EQ(task->taskManagement->taskTag, 2);

    EXPECT_FALSE(ParseUasRequest(Bytes(command.begin(), command.begin() + 31)));
    EXPECT_FALSE(ParseUasRequest(Bytes{0x03, 0, 0, 1}));
}

TEST(StorageWire, UasReplies) {
    const Bytes sense{0x70, 0x00, 0x05};
    // UAS tags are big-endian, unlike those of the bulk-only wrappers. The status is byte 6, and
    // bytes 14 and 15 count the sense bytes that follow from byte 16.
    EXPECT_EQ(UasSense(0x0102, 0x02, sense),
              (Bytes{0x03, 0, 0x01, 0x02, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x03, 0x70, 0x00, 0x05}));
    EXPECT_EQ(UasReady(UasIu::ReadReady, 3), (Bytes{0x06, 0, 0, 3}));
    EXPECT_EQ(UasReady(UasIu::WriteReady, 3), (Bytes{0x07, 0, 0, 3}));
    EXPECT_EQ(UasResponse(4, TaskManagementComplete), (Bytes{0x04, 0, 0, 4, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace qx::sim::usbip

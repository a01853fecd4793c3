// Reading the file version from the bytes of a version resource.

#include "platform/win32/version_resource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx::platform::win32 {
namespace {

// A resource compiler's VS_VERSIONINFO block for FILEVERSION 3,1,4,15 and
// PRODUCTVERSION 2,7,1,8, without string tables.
const std::vector<std::uint8_t> Recorded = {
    0x5c, 0x00, 0x34, 0x00, 0x00, 0x00, 0x56, 0x00, 0x53, 0x00, 0x5f, 0x00, 0x56, 0x00, 0x45, 0x00, 0x52, 0x00,
    0x53, 0x00, 0x49, 0x00, 0x4f, 0x00, 0x4e, 0x00, 0x5f, 0x00, 0x49, 0x00, 0x4e, 0x00, 0x46, 0x00, 0x4f, 0x00,
    0x00, 0x00, 0x00, 0x00, 0xbd, 0x04, 0xef, 0xfe, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x03, 0x00, 0x0f, 0x00,
    0x04, 0x00, 0x07, 0x00, 0x02, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00};

// Checks that a file version is taken from a version resource only when the block is whole and its
// fixed record is recognised. Each case copies the recorded block, damages or pads the copy
// through its change function, and states whether ParseFileVersion should accept it. The four
// version numbers are compared only for accepted blocks.
struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> change;
    bool parses;
};

class FileVersionBlock : public ::testing::TestWithParam<Case> {};

TEST_P(FileVersionBlock, ReadsOnlyAWholeFixedRecord) {
    std::vector<std::uint8_t> block = Recorded;
    GetParam().change(block);
    // Nines occur nowhere in the expected 3, 1, 4, 15, so a parser that returned true without
    // filling the array would be noticed.
    std::uint16_t version[4] = {9, 9, 9, 9};
    ASSERT_EQ(ParseFileVersion(block, version), GetParam().parses);
    if (GetParam().parses) {
        EXPECT_EQ(version[0], 3);
        EXPECT_EQ(version[1], 1);
        EXPECT_EQ(version[2], 4);
        EXPECT_EQ(version[3], 15);
    }
}

// The recorded block has 92 bytes. Padding makes it 100 and it still parses, while losing one byte
// leaves 91 and it does not. LongerThanItsData raises the first byte from 0x5c (92) to 0x60 (96),
// four more than the data holds.
INSTANTIATE_TEST_SUITE_P(
    Blocks, FileVersionBlock,
    ::testing::Values(
        Case{"AsRecorded", [](auto&) {}, true},
        // Resource data is padded past the block's own length.
        Case{"PaddedResource", [](auto& b) { b.resize(b.size() + 8, 0); }, true},
        Case{"CutShort", [](auto& b) { b.pop_back(); }, false},
        Case{"Empty", [](auto& b) { b.clear(); }, false},
        Case{"LongerThanItsData", [](auto& b) { b[0] = 0x60; }, false},
        Case{"NoFixedRecord", [](auto& b) { b[2] = 0; }, false},
        Case{"OtherKey", [](auto& b) { b[6] = 'W'; }, false},
        Case{"KeyWithoutTerminator", [](auto& b) { b[36] = 'X'; }, false},
        Case{"WrongSignature", [](auto& b) { b[40] = 0xbe; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::platform::win32

// Sense data in words, decoded from replies as devices send them.

#include <gtest/gtest.h>

#include <vector>

#include "transport/sense_data.h"

namespace qx::transport {
namespace {

// One reply and the text it should give. A null in words means that DecodeSense must return no
// value, which differs from a decoded reply that reports no sense.
struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    const char* words;  // null: not sense data
};

TEST(SenseData, RecordedRepliesInWords) {
    // Fixed replies (70, 71) keep the key in the low four bits of byte 2 and the code and
    // qualifier in bytes 12 and 13; descriptor replies (72) keep them in bytes 1, 2 and 3. So E5
    // in byte 2 gives key 5, and F0 in byte 0 is 70 with the VALID bit set. An additional length
    // of 0 in byte 7 ends the data before byte 12, so the 3A stored there is not reported.
    const Case cases[] = {
        {"fixed, a rejected MODE SELECT parameter list",
         {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x26, 0x00, 0, 0, 0, 0},
         "Illegal Request: Invalid field in parameter list"},
        {"fixed with the VALID bit and an information field",
         {0xF0, 0, 0x03, 0x00, 0x12, 0x34, 0x56, 0x0A, 0, 0, 0, 0, 0x11, 0x00, 0, 0, 0, 0},
         "Medium Error: Unrecovered read error"},
        {"fixed, deferred",
         {0x71, 0, 0x06, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x29, 0x00, 0, 0, 0, 0},
         "Unit Attention: Power on, reset, or bus device reset occurred (deferred)"},
        {"fixed, filemark and length bits beside the key",
         {0x70, 0, 0xE5, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00, 0, 0, 0, 0},
         "Illegal Request: Invalid command operation code"},
        {"descriptor format, no descriptors",
         {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0x00}, "Illegal Request: Invalid field in CDB"},
        {"descriptor format with an ATA return descriptor",
         {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0x0E, 0x09, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x50},
         "Recovered Error: ATA pass through information available"},
        {"an additional sense code outside the table", {0x72, 0x04, 0x4C, 0x00}, "Hardware Error: ASC=4C ASCQ=00"},
        {"a vendor's additional sense code", {0x72, 0x0B, 0x80, 0x01},
         "Aborted Command: vendor specific ASC=80 ASCQ=01"},
        {"fixed whose additional length stops before the code", {0x70, 0, 0x02, 0, 0, 0, 0, 0x00, 0, 0, 0, 0, 0x3A, 0},
         "Not Ready"},
        {"fixed, moved only up to the code: the qualifier counts as 0",
         {0x70, 0, 0x02, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x3A}, "Not Ready: Medium not present"},
        {"no sense pending", {0x70, 0, 0x00, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "No Sense: No additional sense information"},
        {"a zero-filled buffer, as when nothing was moved", std::vector<std::uint8_t>(18, 0), nullptr},
        {"vendor-specific response code", {0x7F, 0, 0x05, 0, 0, 0, 0, 0x0A}, nullptr},
        {"fixed, too short for the key", {0x70, 0}, nullptr},
        {"descriptor, too short for the key", {0x72}, nullptr},
        {"nothing", {}, nullptr},
    };
    for (const Case& c : cases) {
        // Adds the row's description to a failure message, since the rows share the same checks.
        SCOPED_TRACE(c.name);
        const std::optional<SenseFacts> facts = DecodeSense(c.data);
        // Rows without text stop here, because there is no value to turn into words.
        if (c.words == nullptr) {
            EXPECT_FALSE(facts.has_value());
            continue;
        }
        // Must be an assertion: the next line dereferences the optional, which is undefined when
        // it is empty. A failure ends the test, and the rows after it do not run.
        ASSERT_TRUE(facts.has_value());
        EXPECT_EQ(SenseText(*facts), c.words);
    }
}

// Tries both ends of the key range and two keys between them. The last call passes a whole byte:
// 0xF5 masked with 0x0F is 5, so a caller may hand over byte 2 of a fixed reply with its flag bits
// still set.
TEST(SenseData, EveryKeyHasItsName) {
    EXPECT_STREQ(SenseKeyName(0x00), "No Sense");
    EXPECT_STREQ(SenseKeyName(0x07), "Data Protect");
    EXPECT_STREQ(SenseKeyName(0x0E), "Miscompare");
    EXPECT_STREQ(SenseKeyName(0x0F), "Completed");
    EXPECT_STREQ(SenseKeyName(0xF5), "Illegal Request");  // only the key's four bits count
}

}  // namespace
}  // namespace qx::transport

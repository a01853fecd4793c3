// The enclosure pass: which interfaces join the table, after what, and how
// each class's failure ends it.

#include <gtest/gtest.h>

#include <cstring>

#include "discovery/enumeration.h"
#include "discovery_support.h"

namespace qx::discovery {
namespace {

using qx::testing::SimulatedPc;
using support::AllZero;

// Runs EnumerateEnclosures on simulated PCs and checks which interface paths it appends to a table
// that may already hold entries. Device writes one JSON device, and the first test joins several
// into a scenario, while the second takes a generated scenario with more enclosures than the table
// can hold. The count goes in as the number of entries in use and comes back raised by those
// appended. Device inserts the path unescaped, so paths here have no backslash, and extra text
// must bring its own leading comma.
std::string Device(const char* cls, const std::string& path, const std::string& extra = "") {
    return R"({"class": ")" + std::string(cls) + R"(", "path": ")" + path + "\"" + extra + "}";
}

TEST(EnclosurePass, AppendsSesPathsOfBothClassesInClassOrder) {
    struct Case {
        const char* name;
        std::string devices;
        std::string unavailable;
        std::vector<std::string> added;
    };
    // Expected paths follow class order first, then scenario order, so "SeS...#1" precedes
    // "ses...#2" although it is listed second. In the failed-detail row "ses#3" is lost because it
    // comes after the failure in the same class, while the other class still adds "ses#4". In the
    // length row 4 + 256 = 260 characters are left out and 4 + 255 = 259 are kept, which leaves
    // room for the terminator.
    const Case cases[] = {
        {"both classes, the enclosure class first; 'ses' anywhere but at the very end",
         Device("ses", "scsi#ses&ven_qx#2") + "," + Device("enclosure", "scsi#SeS&ven_qx#1") + "," +
             Device("enclosure", "scsi#enclosure#noses") + "," + Device("ses", "scsi#ses&ven_qx#1") + "," +
             Device("disk", "usbstor#ses#3"),
         "", {"scsi#SeS&ven_qx#1", "scsi#ses&ven_qx#2", "scsi#ses&ven_qx#1"}},
        {"no enclosure present", Device("disk", "usbstor#ses#3"), "", {}},
        {"a failed detail request ends that class only",
         Device("enclosure", "ses#1") + "," + Device("enclosure", "ses#2", R"(, "detailFails": true)") + "," +
             Device("enclosure", "ses#3") + "," + Device("ses", "ses#4"),
         "", {"ses#1", "ses#4"}},
        {"an unavailable first class ends the pass", Device("enclosure", "ses#1") + "," + Device("ses", "ses#2"),
         R"("enclosure")", {}},
        {"an unavailable second class keeps the first class's entries",
         Device("enclosure", "ses#1") + "," + Device("ses", "ses#2"), R"("ses")", {"ses#1"}},
        {"a path longer than the field is left out",
         Device("ses", "ses#" + std::string(256, 'x')) + "," + Device("ses", "ses#" + std::string(255, 'y')), "",
         {"ses#" + std::string(255, 'y')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedPc pc(R"({"devices": [)" + c.devices + R"(], "unavailable": [)" + c.unavailable + "]}");
        TDeviceEntry table[MaxDevices] = {};
        // Three entries stand for the earlier passes, so the first appended path must land at
        // index 3.
        std::strcpy(table[0].DevicePath, "disk");
        std::strcpy(table[1].DevicePath, "disk2");
        std::strcpy(table[2].DevicePath, "cdrom");
        int count = 3;
        EnumerateEnclosures(table, count);
        ASSERT_EQ(count, 3 + static_cast<int>(c.added.size()));
        EXPECT_STREQ(table[2].DevicePath, "cdrom");
        for (std::size_t i = 0; i < c.added.size(); ++i) {
            // The comparison covers the whole entry, including the bytes after the path's
            // terminator. It works because both this entry and the table start zeroed.
            TDeviceEntry expected{};
            std::strcpy(expected.DevicePath, c.added[i].c_str());
            EXPECT_EQ(std::memcmp(&table[3 + i], &expected, sizeof expected), 0) << "only the path is set: " << i;
        }
        for (int i = count; i < MaxDevices; ++i) ASSERT_TRUE(AllZero(table[i])) << i;
        EXPECT_TRUE(pc->Log().empty()) << "the pass sends no command";
        EXPECT_EQ(pc->OpenSetCount(), 0);
    }
}

TEST(EnclosurePass, StopsAtAFullTable) {
    // Each bridge brings one enclosure, so two more are on offer than the table has room for.
    SimulatedPc pc(support::BridgesScenario(MaxDevices + 2));
    TDeviceEntry table[MaxDevices] = {};
    int count = 0;
    EnumerateEnclosures(table, count);
    EXPECT_EQ(count, MaxDevices);
    // The scenario lists disk, CD-ROM and enclosure for each bridge, so enclosure i is device 3 *
    // i + 2. For the last entry, i = MaxDevices - 1, that gives 3 * MaxDevices - 1.
    EXPECT_STREQ(table[MaxDevices - 1].DevicePath, pc->GetScenario().devices[3 * MaxDevices - 1].path.c_str());

    // A table that arrives full takes nothing and is not written past its end.
    struct {
        TDeviceEntry table[MaxDevices] = {};
        // Lies directly behind the table, so a write one entry too far would show up here as a
        // nonzero byte.
        TDeviceEntry guard = {};
    } full;
    count = MaxDevices;
    EnumerateEnclosures(full.table, count);
    EXPECT_EQ(count, MaxDevices);
    EXPECT_TRUE(AllZero(full.guard));
}

}  // namespace
}  // namespace qx::discovery

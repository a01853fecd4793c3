// The built-in demo PC loads, and discovery finds on it what the README and
// the simulated window promise: the bridges, not the system disk, not the
// network drive.

#include <gtest/gtest.h>

#include <vector>

#include "config/config_page.h"
#include "discovery/device_list_line.h"
#include "discovery/refresh.h"
#include "sim/demo_pc.h"
#include "support/sim_fixture.h"

namespace qx::sim {
namespace {

TEST(DemoPc, DiscoveryListsTheBridgesWithTheirDrivesAndPages) {
    qx::testing::SimulatedPc pc(DemoScenarioJson());
    std::vector<device::TDeviceEntry> table(device::MaxDevices);
    const int count = discovery::DiscoverDevices(table.data());

    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(discovery::DeviceListLine(table[i]));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "<UASP device>usb\\vid_2f1a&pid_0753\\2a0b1c0d0e10<< E: >>",
                         "usb\\vid_2f1a&pid_0753\\3c4d5e6f7a8b<< F: G: >>",
                         "<CD-ROM>usb\\vid_2f1a&pid_0713\\00a1b2c3d4e5<< H: I: >>",
                         "<SES device><<\\\\?\\scsi#enclosure&ven_qx&prod_ses_device#5&1f2e3d4c&0&000100#"
                         "{1790c9ec-47d5-4df3-b5af-9adf3cf23e48}>>",
                     }));
    // The drives on the two-bay bridge's ports lie on the port that holds them.
    ASSERT_GE(count, 3);
    EXPECT_EQ(std::string(table[2].Port0Letters, 1), "H");
    EXPECT_EQ(std::string(table[2].Port1Letters, 1), "I");

    // Each listed device answers its page; the enclosure shares the UASP bridge's.
    const std::uint8_t expectedFlags[] = {0x00, 0x10, 0x01, 0x00};
    for (int i = 0; i < count && i < 4; ++i) {
        std::uint8_t page[config::ConfigReadLength] = {};
        ASSERT_NE(config::ReadConfigPage(table[i], page, config::ConfigReadLength, 0), 0) << i;
        EXPECT_EQ(config::ExtractFeatureFlags(page), expectedFlags[i]) << i;
    }
}

}  // namespace
}  // namespace qx::sim

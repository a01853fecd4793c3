// The fuzz targets' rules must be able to fail: a guard that let every path
// through, or a random PC that never filled a table, would make every run
// look clean.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/backend.h"
#include "discovery/refresh.h"
#include "fuzz/random_reply_pc.h"
#include "fuzz/seam_guard.h"
#include "fuzz/table_checks.h"
#include "sim/sim_pc.h"
#include "transport/pass_through.h"

namespace qx::fuzz {
namespace {

const char* OneDevicePc = R"({"devices": [{"class": "disk", "path": "\\\\?\\usbstor#disk#1"}],
                               "drives": [{"letter": "E"}]})";

// Lets the guard see the system list the one interface path and drive E.
platform::DeviceInfoSet ListEverything(SeamGuard& guard) {
    const platform::DeviceInfoSet set =
        guard.GetClassDevs(platform::GuidDevinterfaceDisk, platform::DigcfDeviceInterface | platform::DigcfPresent);
    platform::DeviceInterfaceData iface{};
    guard.EnumDeviceInterfaces(set, platform::GuidDevinterfaceDisk, 0, iface);
    char detail[64] = {};
    std::uint32_t required = 0, lastError = 0;
    guard.GetDeviceInterfaceDetail(set, iface, detail, sizeof detail, required, lastError);
    guard.QueryLogicalDrives();
    return set;
}

void SendTo(const char* path) {
    std::uint32_t moved = 0;
    const std::uint8_t cdb[6] = {};
    transport::ScsiCommandIn(path, cdb, 6, nullptr, 0, moved);
}

TEST(SeamGuard, AcceptsOnlyWhatTheSystemListedAndSeesWhatWasLeftBehind) {
    sim::SimPc pc(sim::ParseScenario(OneDevicePc));
    SeamGuard guard(pc, pc);
    const platform::ScopedBackend installed(guard, guard);
    const platform::DeviceInfoSet set = ListEverything(guard);
    guard.WaitForMutex(guard.CreateNamedMutex("m"));
    for (const char* path : {"\\\\?\\usbstor#disk#1", "\\\\.\\E:", ""}) SendTo(path);
    EXPECT_TRUE(guard.Problems(false).empty());
    EXPECT_EQ(guard.Problems(true).size(), 2u);  // the set and the mutex

    for (const char* path : {"\\\\?\\USBSTOR#DISK#1", "\\\\.\\F:", "\\\\.\\e:", "\\\\?\\usbstor#disk#"}) SendTo(path);
    EXPECT_EQ(guard.Problems(false).size(), 4u);
    guard.DestroyDeviceInfoList(set);
    guard.DestroyDeviceInfoList(set);
    EXPECT_EQ(guard.Problems(false).size(), 5u);  // destroyed twice
}

TEST(TableProblems, FindsEachBrokenRule) {
    sim::SimPc pc(sim::ParseScenario(OneDevicePc));
    SeamGuard guard(pc, pc);
    guard.DestroyDeviceInfoList(ListEverything(guard));
    device::TDeviceEntry good{};
    std::strcpy(good.DevicePath, "\\\\?\\usbstor#disk#1");
    std::strcpy(good.ParentId, "usb\\vid_2f1a");
    std::memcpy(good.Port0Letters, "EFGHIJKL", 8);
    good.IsUasp = 1;
    EXPECT_TRUE(TableProblems(&good, 1, guard).empty());

    std::vector<device::TDeviceEntry> bad(5, good);
    std::memset(bad[0].DevicePath, 'x', sizeof bad[0].DevicePath);
    bad[1].ParentId[0] = 'U';
    std::memcpy(bad[2].Port1Letters, "FE", 2);
    bad[3].IsPacketDevice = 2;
    std::strcpy(bad[4].DevicePath, "\\\\?\\usbstor#disk#2");
    EXPECT_EQ(TableProblems(bad.data(), 5, guard).size(), 5u);
    EXPECT_EQ(TableProblems(bad.data(), device::MaxDevices + 1, guard).size(), 1u);
}

// Mutex, the disk set of 300 interfaces, the first path and its detail
// requests, an INQUIRY naming the target chip, a storage number; every later
// byte is zero, which repeats the last answer of each kind.
std::vector<std::uint8_t> ThreeHundredTargetDisks() {
    std::vector<std::uint8_t> bytes = {0x01, 0x00, 0x2C, 0x01, 0x02, 0x05, 0x00, 'd', 'i', 's', 'k', '1', 0x00, 0x00,
                                       0x01, 0x20, 40};
    std::vector<std::uint8_t> inquiry(40, 0);
    std::memcpy(inquiry.data() + 36, "k753", 4);
    bytes.insert(bytes.end(), inquiry.begin(), inquiry.end());
    bytes.insert(bytes.end(), {0x01, 0x07, 0x01, 0x00});
    return bytes;
}

TEST(RandomReplyPc, ZeroBytesRepeatSoAShortInputFillsTheWholeTable) {
    const std::vector<std::uint8_t> bytes = ThreeHundredTargetDisks();
    FuzzInput input(bytes.data(), bytes.size());
    RandomReplyPc pc(input);
    SeamGuard guard(pc, pc);
    const platform::ScopedBackend installed(guard, guard);
    std::vector<device::TDeviceEntry> table(device::MaxDevices);
    const int count = discovery::DiscoverDevices(table.data());
    EXPECT_EQ(count, device::MaxDevices);
    EXPECT_STREQ(table[255].DevicePath, "\\\\?\\usbstor#disk1");
    EXPECT_EQ(TableProblems(table.data(), count, guard), Findings{});
    EXPECT_EQ(guard.Problems(true), Findings{});
}

}  // namespace
}  // namespace qx::fuzz

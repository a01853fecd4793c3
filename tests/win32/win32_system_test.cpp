// The Windows-system seam on the system's own setup API, configuration
// manager, storage driver, drive queries and version resources.

#include "discovery/platform/win32/win32_system.h"

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/device_entry.h"
#include "discovery/platform/backend.h"
#include "discovery/platform/win32/win32_channel.h"

namespace qx::platform::win32 {
namespace {

// Human-interface devices: the one interface class a bare Wine prefix has
// present interfaces of, so the two-step detail request meets real data.
constexpr Guid GuidDevinterfaceHid{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr Guid GuidDevclassHid{0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}};

TEST(Win32System, DeviceNumberOfTheSystemVolume) {
    Win32System system;
    StorageDeviceNumber number{~0u, ~0u, ~0u};
    ASSERT_TRUE(system.QueryDeviceNumber("\\\\.\\C:", number));
    EXPECT_EQ(number.DeviceType, static_cast<std::uint32_t>(FILE_DEVICE_DISK));
    EXPECT_NE(number.DeviceNumber, ~0u);
    EXPECT_NE(number.PartitionNumber, ~0u);

    // The same query through the discovery helper, with this backend installed.
    Win32Channel channel;
    ScopedBackend backend(channel, system);
    discovery::StorageDeviceNumber viaDiscovery{};
    EXPECT_EQ(discovery::GetDeviceNumber("\\\\.\\C:", viaDiscovery), 1);
    EXPECT_EQ(viaDiscovery.DeviceNumber, number.DeviceNumber);
}

TEST(Win32System, DeviceNumberFailsOnAPathThatCannotBeOpened) {
    Win32System system;
    StorageDeviceNumber number{};
    EXPECT_FALSE(system.QueryDeviceNumber("\\\\.\\QxNoSuchVolume", number));
}

TEST(Win32System, ClassWithoutPresentInterfacesGivesAnEmptyScan) {
    Win32System system;
    for (const Guid& cls : {GuidDevinterfaceDisk, GuidDevinterfaceCdrom, GuidDevinterfaceEnclosure, GuidDevinterfaceSes}) {
        DeviceInfoSet set = system.GetClassDevs(cls, DigcfPresent | DigcfDeviceInterface);
        ASSERT_NE(set, InvalidDeviceInfoSet);
        DeviceInterfaceData iface{};
        EXPECT_FALSE(system.EnumDeviceInterfaces(set, cls, 0, iface));
        system.DestroyDeviceInfoList(set);
    }
    // A setup class without devices walks empty too.
    DeviceInfoSet disks = system.GetClassDevs(GuidDevclassDiskDrive, DigcfPresent);
    ASSERT_NE(disks, InvalidDeviceInfoSet);
    DevInst devInst = 0;
    EXPECT_FALSE(system.EnumDeviceInfo(disks, 0, devInst));
    system.DestroyDeviceInfoList(disks);
}

TEST(Win32System, InterfaceDetailInTwoSteps) {
    Win32System system;
    DeviceInfoSet set = system.GetClassDevs(GuidDevinterfaceHid, DigcfPresent | DigcfDeviceInterface);
    ASSERT_NE(set, InvalidDeviceInfoSet);
    std::uint32_t index = 0;
    DeviceInterfaceData iface{};
    for (; system.EnumDeviceInterfaces(set, GuidDevinterfaceHid, index, iface); ++index) {
        std::uint32_t required = 0;
        std::uint32_t lastError = 0;
        EXPECT_FALSE(system.GetDeviceInterfaceDetail(set, iface, nullptr, 0, required, lastError));
        EXPECT_EQ(lastError, ErrorInsufficientBuffer);
        ASSERT_GT(required, InterfaceDetailPathOffset + 1);

        std::vector<char> detail(required, '\x7F');
        ASSERT_TRUE(system.GetDeviceInterfaceDetail(set, iface, detail.data(), required, required, lastError));
        const char* path = detail.data() + InterfaceDetailPathOffset;
        ASSERT_NE(std::memchr(path, '\0', required - InterfaceDetailPathOffset), nullptr);
        EXPECT_EQ(std::string(path).rfind("\\\\?\\hid#", 0), 0u) << path;
    }
    EXPECT_GT(index, 0u);
    system.DestroyDeviceInfoList(set);
}

TEST(Win32System, DetailBufferTooSmallForItsHeaderIsRefused) {
    Win32System system;
    DeviceInfoSet set = system.GetClassDevs(GuidDevinterfaceHid, DigcfPresent | DigcfDeviceInterface);
    ASSERT_NE(set, InvalidDeviceInfoSet);
    DeviceInterfaceData iface{};
    ASSERT_TRUE(system.EnumDeviceInterfaces(set, GuidDevinterfaceHid, 0, iface));
    char tiny[2] = {'a', 'b'};
    std::uint32_t required = 0;
    std::uint32_t lastError = 0;
    EXPECT_FALSE(system.GetDeviceInterfaceDetail(set, iface, tiny, sizeof tiny, required, lastError));
    EXPECT_NE(lastError, 0u);
    EXPECT_EQ(tiny[0], 'a');
    EXPECT_EQ(tiny[1], 'b');
    system.DestroyDeviceInfoList(set);
}

TEST(Win32System, SetupClassWalkReadsInstanceIds) {
    Win32System system;
    DeviceInfoSet set = system.GetClassDevs(GuidDevclassHid, DigcfPresent);
    ASSERT_NE(set, InvalidDeviceInfoSet);
    std::uint32_t index = 0;
    DevInst devInst = 0;
    for (; system.EnumDeviceInfo(set, index, devInst); ++index) {
        char id[256];
        std::memset(id, 0x7F, sizeof id);
        ASSERT_TRUE(system.GetDeviceId(devInst, id, sizeof id));
        ASSERT_NE(std::memchr(id, '\0', sizeof id), nullptr);
        EXPECT_NE(std::strchr(id, '\\'), nullptr) << id;  // <bus>\<device>\<instance>
    }
    EXPECT_GT(index, 0u);
    system.DestroyDeviceInfoList(set);
}

TEST(Win32System, SystemDriveAndWindowsDirectory) {
    Win32System system;
    char windows[512];
    const std::uint32_t length = system.QueryWindowsDirectory(windows, sizeof windows);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, std::strlen(windows));
    EXPECT_EQ(windows[1], ':');

    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(windows[0])));
    ASSERT_GE(letter, 'A');
    ASSERT_LE(letter, 'Z');
    EXPECT_NE(system.QueryLogicalDrives() & (1u << (letter - 'A')), 0u);
    const char root[] = {letter, ':', '\\', '\0'};
    EXPECT_EQ(system.QueryDriveType(root), DriveFixed);

    // A letter without a drive has no root directory.
    const std::uint32_t mask = system.QueryLogicalDrives();
    char absent = 'Z';
    while (absent > 'C' && (mask & (1u << (absent - 'A'))) != 0) --absent;
    ASSERT_GT(absent, 'C');
    const char absentRoot[] = {absent, ':', '\\', '\0'};
    EXPECT_EQ(system.QueryDriveType(absentRoot), DriveNoRootDir);
}

TEST(Win32System, FileVersionOfTheRunningExecutable) {
    Win32System system;
    std::uint16_t version[4] = {};
    ASSERT_TRUE(system.ExecutableFileVersion(version));
    EXPECT_EQ(version[0], 3);
    EXPECT_EQ(version[1], 1);
    EXPECT_EQ(version[2], 4);
    EXPECT_EQ(version[3], 15);
}

}  // namespace
}  // namespace qx::platform::win32

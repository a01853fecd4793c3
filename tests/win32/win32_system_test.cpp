// The Windows-system seam on the system's own setup API, configuration
// manager, storage driver, drive queries and version resources.

#include "platform/win32/win32_system.h"

#include <windows.h>
#include <winioctl.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "device/device_entry.h"
#include "discovery/windows_host_facts.h"
#include "platform/backend.h"
#include "platform/win32/win32_channel.h"

namespace qx::platform::win32 {
namespace {

// Classes of the test's own, which nothing installed on a system uses.
constexpr Guid TestSetupClass{0x51A7C0DE, 0x0001, 0x4A10, {0x9E, 0x51, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
constexpr Guid TestInterfaceClass{0x51A7C0DE, 0x0002, 0x4A10, {0x9E, 0x51, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};

GUID ToGuid(const Guid& guid) {
    GUID converted;
    std::memcpy(&converted, &guid, sizeof converted);
    return converted;
}

// A device information set that holds one device, not installed, with one
// interface of the test's interface class: real setup-API records with known
// contents, whatever devices the system has.
class SetWithOneInterface {
public:
    SetWithOneInterface() : set_(SetupDiCreateDeviceInfoList(&setupClass_, nullptr)) {
        if (set_ == INVALID_HANDLE_VALUE) return;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        SP_DEVICE_INTERFACE_DATA iface{};
        iface.cbSize = sizeof iface;
        const GUID interfaceClass = ToGuid(TestInterfaceClass);
        ready_ = SetupDiCreateDeviceInfoA(set_, "QXTEST", &setupClass_, nullptr, nullptr, DICD_GENERATE_ID, &device) &&
                 SetupDiCreateDeviceInterfaceA(set_, &device, &interfaceClass, nullptr, 0, &iface);
    }
    ~SetWithOneInterface() {
        if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
    }
    SetWithOneInterface(const SetWithOneInterface&) = delete;
    SetWithOneInterface& operator=(const SetWithOneInterface&) = delete;

    [[nodiscard]] bool Ready() const { return ready_; }
    [[nodiscard]] DeviceInfoSet Set() const { return set_; }

private:
    const GUID setupClass_ = ToGuid(TestSetupClass);
    HDEVINFO set_;
    bool ready_ = false;
};

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

TEST(Win32System, DeviceNumberOfTheSystemVolume) {
    Win32System system;
    StorageDeviceNumber number{~0u, ~0u, ~0u};
    ASSERT_TRUE(system.QueryDeviceNumber("\\\\.\\C:", number));
    EXPECT_EQ(number.DeviceType, static_cast<std::uint32_t>(FILE_DEVICE_DISK));
    EXPECT_NE(number.DeviceNumber, ~0u);
    EXPECT_NE(number.PartitionNumber, ~0u);

    // The same query through the device record's helper, with this backend installed.
    Win32Channel channel;
    ScopedBackend backend(channel, system);
    StorageDeviceNumber viaHelper{};
    EXPECT_EQ(device::GetDeviceNumber("\\\\.\\C:", viaHelper), 1);
    EXPECT_EQ(viaHelper.DeviceNumber, number.DeviceNumber);
}

// The volume list: the system drive's volume is among the volumes, its
// mount paths hold "C:\", a buffer too small for them says how much they
// need, and its name without the closing backslash leads to the same disk
// as \\.\C:.
TEST(Win32System, TheVolumeListHoldsTheSystemDrivesVolume) {
    Win32System system;
    char name[MAX_PATH] = {};
    const VolumeSearch search = system.FirstVolume(name, MAX_PATH);
    ASSERT_NE(search, InvalidVolumeSearch) << GetLastError();
    std::string systemVolume;
    int volumes = 0;
    do {
        ++volumes;
        char paths[1024] = {};
        std::uint32_t required = 0;
        if (!system.VolumePathNames(name, paths, sizeof paths, required)) continue;
        for (const char* path = paths; *path != '\0'; path += std::strlen(path) + 1) {
            if (std::string(path) == "C:\\") systemVolume = name;
        }
    } while (volumes < 1000 && system.NextVolume(search, name, MAX_PATH));
    system.EndVolumeSearch(search);
    ASSERT_FALSE(systemVolume.empty()) << volumes << " volumes, none mounted at C:\\";
    EXPECT_TRUE(StartsWithNoCase(systemVolume, "\\\\?\\Volume{")) << systemVolume;

    char tiny[2] = {};
    std::uint32_t required = 0;
    EXPECT_FALSE(system.VolumePathNames(systemVolume.c_str(), tiny, sizeof tiny, required));
    EXPECT_GE(required, 5u);  // "C:\", its NUL and the closing NUL

    StorageDeviceNumber volume{}, drive{};
    ASSERT_TRUE(system.QueryDeviceNumber(systemVolume.substr(0, systemVolume.size() - 1).c_str(), volume));
    ASSERT_TRUE(system.QueryDeviceNumber("\\\\.\\C:", drive));
    EXPECT_EQ(volume.DeviceNumber, drive.DeviceNumber);
}

// The disk-extents query on the system volume: where the system answers it
// (Windows does, for every volume), its one extent lies on the disk the
// device number names; where it does not (Wine 8 answers with no extent),
// the call says so and leaves the list as it was: the tool then places the
// volume by its device number alone, or warns of it as unplaced rather than
// guess. A path that cannot be opened fails either way.
TEST(Win32System, DiskExtentsOfTheSystemVolume) {
    Win32System system;
    StorageDeviceNumber drive{};
    ASSERT_TRUE(system.QueryDeviceNumber("\\\\.\\C:", drive));
    std::vector<std::uint32_t> disks = {~0u};
    if (system.VolumeDiskNumbers("\\\\.\\C:", disks)) {
        EXPECT_EQ(disks, std::vector<std::uint32_t>{drive.DeviceNumber});
    } else {
        RecordProperty("extents", "the system gives no disk extents for C:");
        EXPECT_EQ(disks, std::vector<std::uint32_t>{~0u}) << "a failed query leaves the list alone";
    }
    EXPECT_FALSE(system.VolumeDiskNumbers("\\\\.\\QxNoSuchVolume", disks));
}

TEST(Win32System, DeviceNumberFailsOnAPathThatCannotBeOpened) {
    Win32System system;
    StorageDeviceNumber number{};
    EXPECT_FALSE(system.QueryDeviceNumber("\\\\.\\QxNoSuchVolume", number));
}

TEST(Win32System, ClassWithoutPresentInterfacesGivesAnEmptyScan) {
    Win32System system;
    for (const Guid& cls : {TestInterfaceClass, GuidDevinterfaceEnclosure, GuidDevinterfaceSes}) {
        DeviceInfoSet set = system.GetClassDevs(cls, DigcfPresent | DigcfDeviceInterface);
        ASSERT_NE(set, InvalidDeviceInfoSet);
        DeviceInterfaceData iface{};
        EXPECT_FALSE(system.EnumDeviceInterfaces(set, cls, 0, iface));
        system.DestroyDeviceInfoList(set);
    }
    // A setup class without devices walks empty too.
    DeviceInfoSet devices = system.GetClassDevs(TestSetupClass, DigcfPresent);
    ASSERT_NE(devices, InvalidDeviceInfoSet);
    DevInst devInst = 0;
    EXPECT_FALSE(system.EnumDeviceInfo(devices, 0, devInst));
    system.DestroyDeviceInfoList(devices);
}

TEST(Win32System, InterfaceDetailInTwoSteps) {
    SetWithOneInterface devices;
    ASSERT_TRUE(devices.Ready());
    Win32System system;
    const Guid& cls = TestInterfaceClass;
    DeviceInterfaceData iface{};
    EXPECT_FALSE(system.EnumDeviceInterfaces(devices.Set(), GuidDevinterfaceDisk, 0, iface));
    EXPECT_FALSE(system.EnumDeviceInterfaces(devices.Set(), cls, 1, iface));
    ASSERT_TRUE(system.EnumDeviceInterfaces(devices.Set(), cls, 0, iface));

    std::uint32_t required = 0;
    std::uint32_t lastError = 0;
    EXPECT_FALSE(system.GetDeviceInterfaceDetail(devices.Set(), iface, nullptr, 0, required, lastError));
    EXPECT_EQ(lastError, ErrorInsufficientBuffer);
    ASSERT_GT(required, InterfaceDetailPathOffset + 1);

    std::vector<char> detail(required, '\x7F');
    ASSERT_TRUE(system.GetDeviceInterfaceDetail(devices.Set(), iface, detail.data(), required, required, lastError));
    const char* path = detail.data() + InterfaceDetailPathOffset;
    ASSERT_NE(std::memchr(path, '\0', required - InterfaceDetailPathOffset), nullptr);
    EXPECT_TRUE(StartsWithNoCase(path, "\\\\?\\root#qxtest#")) << path;
    EXPECT_NE(std::string(path).find("{51a7c0de-0002-4a10-9e51-000000000002}"), std::string::npos) << path;
}

TEST(Win32System, DetailBufferTooSmallForItsHeaderIsRefused) {
    SetWithOneInterface devices;
    ASSERT_TRUE(devices.Ready());
    Win32System system;
    DeviceInterfaceData iface{};
    ASSERT_TRUE(system.EnumDeviceInterfaces(devices.Set(), TestInterfaceClass, 0, iface));
    char tiny[2] = {'a', 'b'};
    std::uint32_t required = 0;
    std::uint32_t lastError = 0;
    EXPECT_FALSE(system.GetDeviceInterfaceDetail(devices.Set(), iface, tiny, sizeof tiny, required, lastError));
    EXPECT_NE(lastError, 0u);
    EXPECT_EQ(tiny[0], 'a');
    EXPECT_EQ(tiny[1], 'b');
}

TEST(Win32System, DeviceWalkReadsInstanceIds) {
    SetWithOneInterface devices;
    ASSERT_TRUE(devices.Ready());
    Win32System system;
    DevInst devInst = 0;
    DevInst next = 0;
    ASSERT_TRUE(system.EnumDeviceInfo(devices.Set(), 0, devInst));
    EXPECT_FALSE(system.EnumDeviceInfo(devices.Set(), 1, next));

    char id[256];
    std::memset(id, 0x7F, sizeof id);
    ASSERT_TRUE(system.GetDeviceId(devInst, id, sizeof id));
    ASSERT_NE(std::memchr(id, '\0', sizeof id), nullptr);
    EXPECT_TRUE(StartsWithNoCase(id, "ROOT\\QXTEST\\")) << id;

    // A buffer one short of the terminator: the cut ID is refused, and what
    // the buffer holds is still a string within it.
    const std::string whole = id;
    std::vector<char> tight(whole.size(), '\x7F');
    EXPECT_FALSE(system.GetDeviceId(devInst, tight.data(), static_cast<std::uint32_t>(tight.size())));
    EXPECT_NE(std::memchr(tight.data(), '\0', tight.size()), nullptr);
    std::vector<char> exact(whole.size() + 1, '\x7F');
    ASSERT_TRUE(system.GetDeviceId(devInst, exact.data(), static_cast<std::uint32_t>(exact.size())));
    EXPECT_EQ(std::string(exact.data()), whole);
}

// A USB device the system does not have, and a hub that is not there (as
// under Wine, which has neither): every USB host query fails and leaves its
// answer as it was, and the host facts say nothing is known.
TEST(Win32System, UsbHostQueriesOnADeviceThatIsNotThereFail) {
    const char* absent = "USB\\VID_0000&PID_0000\\QXTEST-NOT-PRESENT";
    Win32System system;
    std::string text = "kept";
    std::uint32_t port = 77;
    EXPECT_FALSE(system.DeviceService(absent, text));
    EXPECT_FALSE(system.UsbPortNumber(absent, port));
    EXPECT_FALSE(system.UsbParentHubPath(absent, text));
    EXPECT_EQ(text, "kept");
    std::vector<std::string> children{"kept"};
    EXPECT_FALSE(system.DeviceChildIds(absent, children));
    EXPECT_EQ(children, std::vector<std::string>{"kept"});
    EXPECT_EQ(port, 77u);
    std::uint8_t speed = 9;
    UsbConnectionV2 v2{};
    EXPECT_FALSE(system.UsbConnectionSpeed("\\\\.\\QXTEST-NO-HUB", 1, speed));
    EXPECT_FALSE(system.UsbConnectionProtocols("\\\\.\\QXTEST-NO-HUB", 1, v2));
    EXPECT_EQ(speed, 9);

    Win32Channel channel;
    ScopedBackend backend(channel, system);
    const discovery::host::HostFacts facts = discovery::host::ReadWindowsHostFacts(absent);
    EXPECT_EQ(facts.system, discovery::host::HostSystem::Windows);
    EXPECT_FALSE(facts.driver.has_value());
    EXPECT_FALSE(facts.speedMbps.has_value());
    EXPECT_FALSE(facts.superSpeedPeer.has_value());
    EXPECT_FALSE(facts.cdromUnit.has_value());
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

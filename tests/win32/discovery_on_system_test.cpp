// The discovery passes on the system's own calls. With no bridge attached
// (as under Wine) every pass runs and finds nothing; none of them fails.
//
// The passes send INQUIRY, vendor-mode and other commands to whatever they
// find, so on a Windows PC with a bridge attached this test would command
// real hardware. It runs only under Wine, which has no such devices, or when
// QX_TEST_REAL_DEVICES=1 says the PC has no bridge and its storage devices
// may take the commands.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "discovery/enumeration.h"
#include "platform/backend.h"
#include "platform/win32/win32_channel.h"
#include "platform/win32/win32_system.h"
#include "discovery/refresh.h"

namespace qx::discovery {
namespace {

bool AllZero(const std::vector<TDeviceEntry>& table) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(table.data());
    return std::all_of(bytes, bytes + table.size() * sizeof(TDeviceEntry), [](unsigned char b) { return b == 0; });
}

// Whether another thread can take the discovery mutex at once; the passes
// must not leave it held.
bool MutexIsFree() {
    bool free = false;
    std::thread probe([&] {
        HANDLE mutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, DiscoveryMutexName);
        if (mutex == nullptr) return;
        if (WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0) {
            free = true;
            ReleaseMutex(mutex);
        }
        CloseHandle(mutex);
    });
    probe.join();
    return free;
}

constexpr const char* RealDevicesVariable = "QX_TEST_REAL_DEVICES";

// Wine's ntdll has an export that Windows' lacks.
bool RunsUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool RealDevicesAllowed() {
    const char* value = std::getenv(RealDevicesVariable);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

TEST(DiscoveryOnSystem, NoBridgeGivesEmptyPassesNotFailures) {
    if (!RunsUnderWine() && !RealDevicesAllowed()) {
        GTEST_SKIP() << "sends commands to every storage device of this PC; runs under Wine, or on Windows with "
                     << RealDevicesVariable << "=1";
    }
    platform::win32::Win32Channel channel;
    platform::win32::Win32System system;
    platform::ScopedBackend backend(channel, system);

    std::vector<TDeviceEntry> table(MaxDevices);
    std::fill_n(reinterpret_cast<unsigned char*>(table.data()), table.size() * sizeof(TDeviceEntry), 0xEE);
    int count = MaxDevices;
    EXPECT_EQ(EnumerateDiskBridges(table.data(), count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(AllZero(table));
    EXPECT_TRUE(MutexIsFree());

    EXPECT_EQ(EnumerateOpticalBridges(table.data(), count), 1);
    EnumerateEnclosures(table.data(), count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(AllZero(table));

    EXPECT_EQ(DiscoverDevices(table.data()), 0);
    EXPECT_TRUE(AllZero(table));
    EXPECT_TRUE(MutexIsFree());
}

}  // namespace
}  // namespace qx::discovery

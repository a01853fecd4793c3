// The discovery passes on the system's own calls. With no bridge attached
// (as under Wine) every pass runs and finds nothing; none of them fails.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "discovery/enumeration.h"
#include "discovery/platform/backend.h"
#include "discovery/platform/win32/win32_channel.h"
#include "discovery/platform/win32/win32_system.h"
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

TEST(DiscoveryOnSystem, NoBridgeGivesEmptyPassesNotFailures) {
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

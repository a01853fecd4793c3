/*
 * Each call returns at once with a fixed failure or empty value, keeps no state and leaves its
 * output arguments unwritten, so callers must check the return value before reading them.
 */
#pragma once
// A backend with no devices: every path fails to open and every query fails.

#include "platform/command_channel.h"
#include "platform/windows_system.h"

namespace qx::platform {

class NullChannel final : public CommandChannel {
public:
    // Nothing sets Opened here, whereas ReadSgIoResult sets it for a path that did open.
    PassThroughResult Execute(const char*, const PassThroughRequest&) override { return {}; }
};

class NullSystem : public WindowsSystem {
public:
    DeviceInfoSet GetClassDevs(const Guid&, std::uint32_t) override { return InvalidDeviceInfoSet; }
    void DestroyDeviceInfoList(DeviceInfoSet) override {}
    // False at the first index already, so an enumeration loop ends without a single pass.
    bool EnumDeviceInterfaces(DeviceInfoSet, const Guid&, std::uint32_t, DeviceInterfaceData&) override { return false; }
    // The size outputs stay as the caller left them; no buffer may be sized from them after false.
    bool GetDeviceInterfaceDetail(DeviceInfoSet, const DeviceInterfaceData&, void*, std::uint32_t, std::uint32_t&,
                                  std::uint32_t&) override { return false; }
    bool EnumDeviceInfo(DeviceInfoSet, std::uint32_t, DevInst&) override { return false; }
    bool GetDeviceId(DevInst, char*, std::uint32_t) override { return false; }
    bool GetParent(DevInst, DevInst&) override { return false; }
    bool QueryDeviceNumber(const char*, StorageDeviceNumber&) override { return false; }
    std::uint32_t QueryLogicalDrives() override { return 0; }
    std::uint32_t QueryDriveType(const char*) override { return DriveNoRootDir; }
    std::uint32_t QueryWindowsDirectory(char*, std::uint32_t) override { return 0; }
    MutexHandle OpenNamedMutex(const char*) override { return nullptr; }
    MutexHandle CreateNamedMutex(const char*) override { return nullptr; }
    void WaitForMutex(MutexHandle) override {}
    // Fails immediately whatever the time-out, so the caller never holds the mutex.
    MutexWait WaitForMutexPumping(MutexHandle, std::uint32_t) override { return MutexWait::Failed; }
    void ReleaseNamedMutex(MutexHandle) override {}
    // Returns without any delay: a loop that relies on it for pacing would spin.
    void SleepFor(std::uint32_t) override {}
    bool ExecutableFileVersion(std::uint16_t (&)[4]) override { return false; }
    bool IsProcessElevated() override { return false; }
};

}  // namespace qx::platform

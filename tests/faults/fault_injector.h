#pragma once
// A decorator on both seam interfaces that counts every call that can fail
// and fails exactly one of them, the k-th, in a chosen way; every other call
// passes on unchanged. Calls that cannot fail (releasing a set or the mutex,
// waiting, sleeping) are passed on without being counted.

#include <cstdint>
#include <vector>

#include "platform/command_channel.h"
#include "platform/windows_system.h"

namespace qx::faults {

enum class Fault {
    NotOpened,       // the path does not open; nothing is sent
    RequestFailed,   // the request itself fails; nothing reaches the device
    CheckCondition,  // the device ends the command with CHECK CONDITION, changing nothing
    TimeOut,         // the device runs the command, but the request times out
    ShortTransfer,   // half the data moves: a shorter list reaches the device, or a shorter reply the caller
    CallFails,       // a system call reports its failure
};

inline constexpr Fault CommandFaults[] = {Fault::NotOpened, Fault::RequestFailed, Fault::CheckCondition,
                                          Fault::TimeOut, Fault::ShortTransfer};

const char* FaultName(Fault fault);

class FaultInjector final : public platform::CommandChannel, public platform::WindowsSystem {
public:
    // `failAt` counts from 1; 0 fails nothing.
    FaultInjector(platform::CommandChannel& channel, platform::WindowsSystem& system, int failAt, Fault fault)
        : channel_(channel), system_(system), failAt_(failAt), fault_(fault) {}

    // Per counted call so far: whether it was a command (else a system call).
    [[nodiscard]] const std::vector<bool>& CallWasCommand() const { return callWasCommand_; }

    platform::PassThroughResult Execute(const char* devicePath, const platform::PassThroughRequest& request) override;
    void EndAction() override { channel_.EndAction(); }
    bool WillSend(const char* devicePath) override { return channel_.WillSend(devicePath); }

    platform::DeviceInfoSet GetClassDevs(const platform::Guid& cls, std::uint32_t flags) override;
    void DestroyDeviceInfoList(platform::DeviceInfoSet set) override { system_.DestroyDeviceInfoList(set); }
    bool EnumDeviceInterfaces(platform::DeviceInfoSet set, const platform::Guid& cls, std::uint32_t index,
                              platform::DeviceInterfaceData& iface) override;
    bool GetDeviceInterfaceDetail(platform::DeviceInfoSet set, const platform::DeviceInterfaceData& iface, void* detail,
                                  std::uint32_t detailSize, std::uint32_t& requiredSize,
                                  std::uint32_t& lastError) override;
    bool EnumDeviceInfo(platform::DeviceInfoSet set, std::uint32_t index, platform::DevInst& devInst) override;
    bool GetDeviceId(platform::DevInst devInst, char* buffer, std::uint32_t size) override;
    bool GetParent(platform::DevInst devInst, platform::DevInst& parent) override;
    bool QueryDeviceNumber(const char* path, platform::StorageDeviceNumber& number) override;
    std::uint32_t QueryLogicalDrives() override;
    std::uint32_t QueryDriveType(const char* rootPath) override;
    std::uint32_t QueryWindowsDirectory(char* buffer, std::uint32_t size) override;
    platform::MutexHandle OpenNamedMutex(const char* name) override;
    platform::MutexHandle CreateNamedMutex(const char* name) override;
    void WaitForMutex(platform::MutexHandle mutex) override { system_.WaitForMutex(mutex); }
    platform::MutexWait WaitForMutexPumping(platform::MutexHandle mutex, std::uint32_t milliseconds) override {
        return system_.WaitForMutexPumping(mutex, milliseconds);
    }
    void ReleaseNamedMutex(platform::MutexHandle mutex) override { system_.ReleaseNamedMutex(mutex); }
    void SleepFor(std::uint32_t milliseconds) override { system_.SleepFor(milliseconds); }
    bool ExecutableFileVersion(std::uint16_t (&version)[4]) override;
    bool IsProcessElevated() override;

private:
    // Counts a call; true when it is the one to fail.
    bool FailsNow(bool command);
    platform::PassThroughResult ShortTransfer(const char* devicePath, const platform::PassThroughRequest& request);

    platform::CommandChannel& channel_;
    platform::WindowsSystem& system_;
    int failAt_;
    Fault fault_;
    std::vector<bool> callWasCommand_;
};

}  // namespace qx::faults

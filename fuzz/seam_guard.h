#pragma once
// A decorator on both seam interfaces that passes every call on unchanged
// and watches what the core does with the system: every path it opens must
// be one the system listed (an interface path from a detail request, or the
// volume path of a drive in a drive mask), every device-information set it
// uses must be live and be destroyed once, and the named mutex must be
// released as often as it was taken. It also keeps every command sent, with
// the result the core saw, for checks of what reached a device.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/command_channel.h"
#include "platform/windows_system.h"

namespace qx::fuzz {

struct SentCommand {
    std::string path;
    std::vector<std::uint8_t> cdb;
    platform::DataDirection direction;
    std::vector<std::uint8_t> dataOut;
    std::vector<std::uint8_t> dataIn;  // the whole data-in buffer after the command
    platform::PassThroughResult result;
};

class SeamGuard final : public platform::CommandChannel, public platform::WindowsSystem {
public:
    SeamGuard(platform::CommandChannel& channel, platform::WindowsSystem& system)
        : channel_(channel), system_(system) {}

    // Every command sent so far, in order.
    [[nodiscard]] const std::vector<SentCommand>& Sent() const { return sent_; }
    // What the core did wrong so far, and, with `atEnd`, what it left
    // behind (sets not destroyed, the mutex still owned).
    [[nodiscard]] std::vector<std::string> Problems(bool atEnd) const;
    // Whether the system listed `path` (or it is the empty path, which names
    // no device and fails to open everywhere).
    [[nodiscard]] bool IsListed(const std::string& path) const;

    platform::PassThroughResult Execute(const char* devicePath, const platform::PassThroughRequest& request) override;
    void EndAction() override { channel_.EndAction(); }
    bool WillSend(const char* devicePath) override { return channel_.WillSend(devicePath); }
    std::string DeviceKey(const char* devicePath) override { return channel_.DeviceKey(devicePath); }

    platform::DeviceInfoSet GetClassDevs(const platform::Guid& cls, std::uint32_t flags) override;
    void DestroyDeviceInfoList(platform::DeviceInfoSet set) override;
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
    void WaitForMutex(platform::MutexHandle mutex) override;
    platform::MutexWait WaitForMutexPumping(platform::MutexHandle mutex, std::uint32_t milliseconds) override;
    void ReleaseNamedMutex(platform::MutexHandle mutex) override;
    void SleepFor(std::uint32_t milliseconds) override { system_.SleepFor(milliseconds); }
    bool ExecutableFileVersion(std::uint16_t (&version)[4]) override { return system_.ExecutableFileVersion(version); }
    bool IsProcessElevated() override { return system_.IsProcessElevated(); }

private:
    void Problem(const std::string& what);
    void ExpectListed(const char* path, const char* use);
    void ExpectLiveSet(platform::DeviceInfoSet set, const char* use);

    platform::CommandChannel& channel_;
    platform::WindowsSystem& system_;
    std::set<std::string> listedPaths_;
    std::uint32_t listedDrives_ = 0;
    std::set<platform::DeviceInfoSet> liveSets_;
    std::set<platform::MutexHandle> mutexes_;
    std::map<platform::MutexHandle, int> owned_;
    std::vector<SentCommand> sent_;
    std::vector<std::string> problems_;
};

}  // namespace qx::fuzz

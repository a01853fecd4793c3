#pragma once
// A PC whose every answer comes from the fuzzer's bytes: whether a path
// opens, whether the request goes through, the SCSI status, the bytes moved
// and the data itself (also with a failing status), the device sets and
// their interface paths, device-node IDs and parents of any length, storage
// numbers, drive sets and types, the Windows directory, the mutex. A reply
// may also be the one a simulated bridge of the family gives (its chip,
// flash and ports again taken from the bytes), so that runs reach as deep
// as a real bridge takes them: flash preparation, port probes, volumes.
//
// Answers keep the seam's contracts (an ID reported as read is terminated
// inside its buffer, nothing is written past a buffer's size), since the
// system's own calls keep them; within those, anything goes. A zero byte,
// which is also what an exhausted input gives, repeats the last answer of
// the same kind, so a short input can describe a long, steady run. After a
// fixed number of calls the PC answers as one with nothing present, so every
// run ends, however its loops are driven.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/command_channel.h"
#include "platform/windows_system.h"
#include "fuzz/fuzz_input.h"
#include "sim/bridge.h"

namespace qx::fuzz {

// Device replies given by every RandomReplyPc of the process, for the
// fuzzers' closing figures.
std::uint64_t TotalDeviceReplies();

class RandomReplyPc final : public platform::CommandChannel, public platform::WindowsSystem {
public:
    static constexpr int DefaultCallBudget = 6000;

    explicit RandomReplyPc(FuzzInput& input, int callBudget = DefaultCallBudget)
        : input_(input), callsLeft_(callBudget) {}

    // Commands answered with the path opened: the device replies given.
    [[nodiscard]] std::uint64_t DeviceReplies() const { return deviceReplies_; }

    platform::PassThroughResult Execute(const char* devicePath, const platform::PassThroughRequest& request) override;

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
    void WaitForMutex(platform::MutexHandle) override {}
    platform::MutexWait WaitForMutexPumping(platform::MutexHandle, std::uint32_t) override {
        return platform::MutexWait::Owned;
    }
    void ReleaseNamedMutex(platform::MutexHandle) override {}
    void SleepFor(std::uint32_t) override {}
    bool ExecutableFileVersion(std::uint16_t (&version)[4]) override;
    bool IsProcessElevated() override;

private:
    struct Reply {
        platform::PassThroughResult result;
        std::vector<std::uint8_t> data;
    };
    struct Set {
        bool interfaces = true;
        std::uint32_t size = 0;
        std::vector<std::string> paths;  // per interface, made when first enumerated
    };
    struct Number {
        bool ok = false;
        platform::StorageDeviceNumber value{};
    };

    // False once the call budget is spent: then every call fails.
    bool Spend();
    Reply FreshReply(const char* devicePath, const platform::PassThroughRequest& request);
    Reply ModelReply(const char* devicePath, const platform::PassThroughRequest& request);
    std::string NewInterfacePath(const Set& set);
    std::string NewInstanceId();
    // A piece of a listed path, as a device node's ID would carry it.
    std::string PieceOfListedPath();
    Set* FindSet(platform::DeviceInfoSet set);
    const std::string* PathOf(const platform::DeviceInterfaceData& iface);

    FuzzInput& input_;
    int callsLeft_;
    std::uint64_t deviceReplies_ = 0;
    std::map<std::string, Reply> lastReplies_;  // by CDB and direction
    std::unique_ptr<sim::Bridge> model_;        // made at its first reply
    std::map<std::uintptr_t, Set> sets_;
    std::uintptr_t nextSet_ = 0x1000;
    std::vector<std::string> listedPaths_;
    std::string lastId_;
    bool lastIdOk_ = false;
    Number lastNumber_;
    std::uint32_t lastMask_ = 0;
    int mutexToken_ = 0;  // its address is the one mutex handle
};

}  // namespace qx::fuzz

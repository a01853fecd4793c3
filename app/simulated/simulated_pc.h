#pragma once
// What the simulated build of the window runs on: a simulated PC from a
// scenario, with the executable's version taken from the real file.

#include <memory>

#include "platform/windows_system.h"
#include "sim/sim_pc.h"

namespace qx::app::simulated {

// The environment variable naming the scenario file.
inline constexpr const char* ScenarioVariable = "QXPATCH_SCENARIO";

// The PC described by `scenarioFile`, or the built-in demo PC when it is
// null or empty. A file that cannot be read or does not mean what it says
// throws widgets::Exception with the loader's reason, before anything runs.
std::unique_ptr<sim::SimPc> LoadSimulatedPc(const char* scenarioFile);

// The simulated PC's system, except for the executable's version, which the
// host answers: the caption then shows the version resource the program was
// built with.
class VersionFromHost final : public platform::WindowsSystem {
public:
    VersionFromHost(platform::WindowsSystem& pc, platform::WindowsSystem& host) : pc_(pc), host_(host) {}

    platform::DeviceInfoSet GetClassDevs(const platform::Guid& cls, std::uint32_t flags) override {
        return pc_.GetClassDevs(cls, flags);
    }
    void DestroyDeviceInfoList(platform::DeviceInfoSet set) override { pc_.DestroyDeviceInfoList(set); }
    bool EnumDeviceInterfaces(platform::DeviceInfoSet set, const platform::Guid& cls, std::uint32_t index,
                              platform::DeviceInterfaceData& iface) override {
        return pc_.EnumDeviceInterfaces(set, cls, index, iface);
    }
    bool GetDeviceInterfaceDetail(platform::DeviceInfoSet set, const platform::DeviceInterfaceData& iface,
                                  void* detail, std::uint32_t detailSize, std::uint32_t& requiredSize,
                                  std::uint32_t& lastError) override {
        return pc_.GetDeviceInterfaceDetail(set, iface, detail, detailSize, requiredSize, lastError);
    }
    bool EnumDeviceInfo(platform::DeviceInfoSet set, std::uint32_t index, platform::DevInst& devInst) override {
        return pc_.EnumDeviceInfo(set, index, devInst);
    }
    bool GetDeviceId(platform::DevInst devInst, char* buffer, std::uint32_t size) override {
        return pc_.GetDeviceId(devInst, buffer, size);
    }
    bool GetParent(platform::DevInst devInst, platform::DevInst& parent) override {
        return pc_.GetParent(devInst, parent);
    }
    bool QueryDeviceNumber(const char* path, platform::StorageDeviceNumber& number) override {
        return pc_.QueryDeviceNumber(path, number);
    }
    std::uint32_t QueryLogicalDrives() override { return pc_.QueryLogicalDrives(); }
    std::uint32_t QueryDriveType(const char* rootPath) override { return pc_.QueryDriveType(rootPath); }
    std::uint32_t QueryWindowsDirectory(char* buffer, std::uint32_t size) override {
        return pc_.QueryWindowsDirectory(buffer, size);
    }
    platform::MutexHandle OpenNamedMutex(const char* name) override { return pc_.OpenNamedMutex(name); }
    platform::MutexHandle CreateNamedMutex(const char* name) override { return pc_.CreateNamedMutex(name); }
    void WaitForMutex(platform::MutexHandle mutex) override { pc_.WaitForMutex(mutex); }
    platform::MutexWait WaitForMutexPumping(platform::MutexHandle mutex, std::uint32_t milliseconds) override {
        return pc_.WaitForMutexPumping(mutex, milliseconds);
    }
    void ReleaseNamedMutex(platform::MutexHandle mutex) override { pc_.ReleaseNamedMutex(mutex); }
    void SleepFor(std::uint32_t milliseconds) override { pc_.SleepFor(milliseconds); }
    bool ExecutableFileVersion(std::uint16_t (&version)[4]) override { return host_.ExecutableFileVersion(version); }
    bool IsProcessElevated() override { return pc_.IsProcessElevated(); }

private:
    platform::WindowsSystem& pc_;
    platform::WindowsSystem& host_;
};

}  // namespace qx::app::simulated

#pragma once
// The Windows-system seam on Windows: each method is one call of the setup
// API, the configuration manager, the storage driver, the drive and
// directory queries, the named mutex, Sleep, or a short walk through the
// executable's own version resource; and the USB host queries, each a setup
// API, configuration-manager or hub request.

#include "platform/windows_system.h"

namespace qx::platform::win32 {

class Win32System final : public WindowsSystem {
public:
    DeviceInfoSet GetClassDevs(const Guid& cls, std::uint32_t flags) override;
    void DestroyDeviceInfoList(DeviceInfoSet set) override;
    bool EnumDeviceInterfaces(DeviceInfoSet set, const Guid& cls, std::uint32_t index,
                              DeviceInterfaceData& iface) override;
    bool GetDeviceInterfaceDetail(DeviceInfoSet set, const DeviceInterfaceData& iface, void* detail,
                                  std::uint32_t detailSize, std::uint32_t& requiredSize,
                                  std::uint32_t& lastError) override;
    bool EnumDeviceInfo(DeviceInfoSet set, std::uint32_t index, DevInst& devInst) override;
    bool GetDeviceId(DevInst devInst, char* buffer, std::uint32_t size) override;
    bool GetParent(DevInst devInst, DevInst& parent) override;
    bool QueryDeviceNumber(const char* path, StorageDeviceNumber& number) override;
    std::uint32_t QueryLogicalDrives() override;
    VolumeSearch FirstVolume(char* name, std::uint32_t size) override;
    bool NextVolume(VolumeSearch search, char* name, std::uint32_t size) override;
    void EndVolumeSearch(VolumeSearch search) override;
    bool VolumePathNames(const char* volume, char* buffer, std::uint32_t size, std::uint32_t& required) override;
    bool VolumeDiskNumbers(const char* volume, std::vector<std::uint32_t>& disks) override;
    // The USB host queries (win32_usb_host.cpp).
    bool DeviceService(const char* instanceId, std::string& service) override;
    bool UsbPortNumber(const char* instanceId, std::uint32_t& port) override;
    bool UsbParentHubPath(const char* instanceId, std::string& hubPath) override;
    bool UsbConnectionSpeed(const char* hubPath, std::uint32_t port, std::uint8_t& speed) override;
    bool UsbConnectionProtocols(const char* hubPath, std::uint32_t port, UsbConnectionV2& info) override;
    bool DeviceChildIds(const char* instanceId, std::vector<std::string>& children) override;
    std::uint32_t QueryDriveType(const char* rootPath) override;
    std::uint32_t QueryWindowsDirectory(char* buffer, std::uint32_t size) override;
    MutexHandle OpenNamedMutex(const char* name) override;
    MutexHandle CreateNamedMutex(const char* name) override;
    void WaitForMutex(MutexHandle mutex) override;
    MutexWait WaitForMutexPumping(MutexHandle mutex, std::uint32_t milliseconds) override;
    void ReleaseNamedMutex(MutexHandle mutex) override;
    void SleepFor(std::uint32_t milliseconds) override;
    bool ExecutableFileVersion(std::uint16_t (&version)[4]) override;
    bool IsProcessElevated() override;
};

}  // namespace qx::platform::win32

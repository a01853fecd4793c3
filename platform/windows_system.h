#pragma once
// The Windows-system seam: device-interface sets, device-node walks, storage
// numbers, drives, the named mutex, sleeping and the executable's version.
// Each method mirrors one Windows call and reports its failure to the caller.

#include <cstdint>
#include <string>
#include <vector>

namespace qx::platform {

struct Guid {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
    friend bool operator==(const Guid&, const Guid&) = default;
};

// Interface classes.
inline constexpr Guid GuidDevinterfaceDisk{0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
inline constexpr Guid GuidDevinterfaceCdrom{0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
inline constexpr Guid GuidDevinterfaceEnclosure{0x57EDCD85, 0x0281, 0x4893, {0xA2, 0x24, 0x67, 0x19, 0xF8, 0x92, 0xB1, 0xA4}};
inline constexpr Guid GuidDevinterfaceSes{0x1790C9EC, 0x47D5, 0x4DF3, {0xB5, 0xAF, 0x9A, 0xDF, 0x3C, 0xF2, 0x3E, 0x48}};
// Setup classes.
inline constexpr Guid GuidDevclassDiskDrive{0x4D36E967, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr Guid GuidDevclassCdrom{0x4D36E965, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// SetupDiGetClassDevs flags.
inline constexpr std::uint32_t DigcfPresent = 0x02;
inline constexpr std::uint32_t DigcfDeviceInterface = 0x10;

inline constexpr std::uint32_t ErrorInsufficientBuffer = 122;

// STORAGE_DEVICE_NUMBER's DeviceType of a disk (FILE_DEVICE_DISK), the kind
// of device a volume's extents lie on.
inline constexpr std::uint32_t FileDeviceDisk = 7;

// GetDriveType results.
inline constexpr std::uint32_t DriveUnknown = 0, DriveNoRootDir = 1, DriveRemovable = 2, DriveFixed = 3,
                               DriveRemote = 4, DriveCdrom = 5, DriveRamdisk = 6;

// STORAGE_DEVICE_NUMBER.
struct StorageDeviceNumber {
    std::uint32_t DeviceType;
    std::uint32_t DeviceNumber;
    std::uint32_t PartitionNumber;
};
static_assert(sizeof(StorageDeviceNumber) == 12);

// USB_DEVICE_SPEED, the Speed of a hub's connection information.
inline constexpr std::uint8_t UsbLowSpeed = 0, UsbFullSpeed = 1, UsbHighSpeed = 2, UsbSuperSpeed = 3;

// What a hub's USB_NODE_CONNECTION_INFORMATION_EX_V2 says of one port, as
// the bit masks the hub gives.
struct UsbConnectionV2 {
    // USB_PROTOCOLS: the protocols the port supports.
    static constexpr std::uint32_t Usb110 = 0x1, Usb200 = 0x2, Usb300 = 0x4;
    std::uint32_t SupportedUsbProtocols = 0;
    // USB_NODE_CONNECTION_INFORMATION_EX_V2_FLAGS.
    static constexpr std::uint32_t OperatingAtSuperSpeedOrHigher = 0x1, SuperSpeedCapableOrHigher = 0x2,
                                   OperatingAtSuperSpeedPlusOrHigher = 0x4, SuperSpeedPlusCapableOrHigher = 0x8;
    std::uint32_t Flags = 0;
};

using DeviceInfoSet = void*;
inline const DeviceInfoSet InvalidDeviceInfoSet = reinterpret_cast<DeviceInfoSet>(~std::uintptr_t{0});
using DevInst = std::uint32_t;
using MutexHandle = void*;
// How a bounded wait for a named mutex ended.
enum class MutexWait {
    Owned,      // the caller owns it
    Abandoned,  // the caller owns it; its last owner ended without releasing it
    TimedOut,   // another owner kept it for the whole wait
    Quit,       // the thread was asked to quit while it waited; not owned
    Failed,     // the wait could not be made; not owned
};
// A volume search (FindFirstVolume's handle).
using VolumeSearch = void*;
inline const VolumeSearch InvalidVolumeSearch = reinterpret_cast<VolumeSearch>(~std::uintptr_t{0});

// An enumerated device interface, opaque to the core; a backend keeps its own
// record in it (the Windows one its SP_DEVICE_INTERFACE_DATA).
struct DeviceInterfaceData {
    alignas(8) unsigned char Opaque[32];
};

// Byte offset of the path in an interface-detail buffer (after cbSize).
inline constexpr std::uint32_t InterfaceDetailPathOffset = 4;

class WindowsSystem {
public:
    virtual ~WindowsSystem() = default;

    // Set of present devices of `cls` (interfaces with DigcfDeviceInterface); InvalidDeviceInfoSet on failure.
    virtual DeviceInfoSet GetClassDevs(const Guid& cls, std::uint32_t flags) = 0;
    // Releases a set from GetClassDevs.
    virtual void DestroyDeviceInfoList(DeviceInfoSet set) = 0;
    // True with the interface at `index` of the set's `cls` interfaces; false past the last one.
    virtual bool EnumDeviceInterfaces(DeviceInfoSet set, const Guid& cls, std::uint32_t index, DeviceInterfaceData& iface) = 0;
    // Interface detail. With `detail` null: fails with lastError 122 and sets requiredSize.
    // With a buffer of requiredSize bytes: true, the NUL-terminated path at
    // InterfaceDetailPathOffset. lastError is the thread's error read right after.
    virtual bool GetDeviceInterfaceDetail(DeviceInfoSet set, const DeviceInterfaceData& iface, void* detail,
                                          std::uint32_t detailSize, std::uint32_t& requiredSize,
                                          std::uint32_t& lastError) = 0;
    // True with the devnode of the device at `index` of a setup-class set; false past the last one.
    virtual bool EnumDeviceInfo(DeviceInfoSet set, std::uint32_t index, DevInst& devInst) = 0;
    // True (CR_SUCCESS) with the devnode's NUL-terminated instance ID in `buffer` of `size` characters;
    // false when the ID does not fit or the devnode has none.
    virtual bool GetDeviceId(DevInst devInst, char* buffer, std::uint32_t size) = 0;
    // True (CR_SUCCESS) with the devnode's parent.
    virtual bool GetParent(DevInst devInst, DevInst& parent) = 0;
    // Opens `path` for query only, asks its storage device number, closes it:
    // true only when open and request succeeded with no pending error.
    virtual bool QueryDeviceNumber(const char* path, StorageDeviceNumber& number) = 0;
    // Bit mask of present logical drives, bit 0 for A; 0 on failure.
    virtual std::uint32_t QueryLogicalDrives() = 0;
    // The volumes and where they are mounted, which tell a disk in use by a
    // volume mounted in a folder rather than at a drive letter. A system
    // that cannot list volumes (the test doubles that stand in for parts of
    // one) keeps these defaults: no volume.
    // FindFirstVolume: a search, with the first volume's name
    // ("\\?\Volume{GUID}\") in `name` of `size` characters; InvalidVolumeSearch on failure.
    virtual VolumeSearch FirstVolume(char* /*name*/, std::uint32_t /*size*/) { return InvalidVolumeSearch; }
    // FindNextVolume: true with the next volume's name; false past the last one or on failure.
    virtual bool NextVolume(VolumeSearch /*search*/, char* /*name*/, std::uint32_t /*size*/) { return false; }
    // FindVolumeClose.
    virtual void EndVolumeSearch(VolumeSearch /*search*/) {}
    // GetVolumePathNamesForVolumeName: true with the volume's mount paths
    // ("E:\", "C:\Mounts\Backup\"), each NUL-terminated, an empty one last, in
    // `buffer` of `size` characters; false when they do not fit (`required`
    // then holds the characters they need) or the call fails.
    virtual bool VolumePathNames(const char* /*volume*/, char* /*buffer*/, std::uint32_t /*size*/,
                                    std::uint32_t& /*required*/) {
        return false;
    }
    // IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS on `volume` ("\\.\E:", or a volume
    // name without its closing backslash), opened for query only: true with
    // the disk number (N of \\.\PhysicalDriveN) of each of its extents, in the
    // system's order, in `disks`; false when the open or the request fails or
    // the reply names no disk.
    // A system that cannot tell (the test doubles) keeps this default: false.
    virtual bool VolumeDiskNumbers(const char* /*volume*/, std::vector<std::uint32_t>& /*disks*/) { return false; }
    // What the host does with a USB device, asked of the device node by its
    // instance ID (letter case ignored) and of the hub it is plugged into.
    // Nothing goes to the device itself. A system that cannot tell (the test
    // doubles) keeps these defaults: false.
    // SetupDiGetDeviceRegistryProperty(SPDRP_SERVICE): true with the name of
    // the service (driver) the node runs under; false when the node is not
    // present or names none.
    virtual bool DeviceService(const char* /*instanceId*/, std::string& /*service*/) { return false; }
    // SetupDiGetDeviceRegistryProperty(SPDRP_ADDRESS) of a USB device's node:
    // true with the number of the hub port it is plugged into.
    virtual bool UsbPortNumber(const char* /*instanceId*/, std::uint32_t& /*port*/) { return false; }
    // The USB hub a USB device's node hangs from (CM_Get_Parent): true with
    // the path of the hub's GUID_DEVINTERFACE_USB_HUB interface.
    virtual bool UsbParentHubPath(const char* /*instanceId*/, std::string& /*hubPath*/) { return false; }
    // IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX on the hub, opened for
    // query only, for one port: true with the connection's Speed (UsbLowSpeed
    // ... UsbSuperSpeed).
    virtual bool UsbConnectionSpeed(const char* /*hubPath*/, std::uint32_t /*port*/, std::uint8_t& /*speed*/) {
        return false;
    }
    // IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, asking for USB 1.1, 2.0
    // and 3.0: true with the port's protocols and the connection's flags;
    // false where the hub driver predates it or the request fails.
    virtual bool UsbConnectionProtocols(const char* /*hubPath*/, std::uint32_t /*port*/, UsbConnectionV2& /*info*/) {
        return false;
    }
    // The device nodes that hang from a node (CM_Get_Child, then
    // CM_Get_Sibling): true with their instance IDs (none: it has no child);
    // false when the node is not present or its children cannot be read.
    virtual bool DeviceChildIds(const char* /*instanceId*/, std::vector<std::string>& /*children*/) { return false; }
    // Drive type of a root path such as "E:\" (DriveUnknown ... DriveRamdisk).
    virtual std::uint32_t QueryDriveType(const char* rootPath) = 0;
    // Copies the Windows directory into `buffer` of `size` characters; its length, 0 on failure.
    virtual std::uint32_t QueryWindowsDirectory(char* buffer, std::uint32_t size) = 0;
    // Opens an existing named mutex for waiting and releasing; null when there is none.
    virtual MutexHandle OpenNamedMutex(const char* name) = 0;
    // Creates the named mutex, not owned; null on failure.
    virtual MutexHandle CreateNamedMutex(const char* name) = 0;
    // Waits without time limit until the mutex is owned.
    virtual void WaitForMutex(MutexHandle mutex) = 0;
    // Waits at most `milliseconds` for the mutex while the calling thread's
    // window messages are handled, so a window stays responsive.
    virtual MutexWait WaitForMutexPumping(MutexHandle mutex, std::uint32_t milliseconds) = 0;
    // Releases ownership taken by WaitForMutex or WaitForMutexPumping.
    virtual void ReleaseNamedMutex(MutexHandle mutex) = 0;
    // Suspends the thread for `milliseconds`.
    virtual void SleepFor(std::uint32_t milliseconds) = 0;
    // True with the running executable's file version, most significant first; false when it has none.
    virtual bool ExecutableFileVersion(std::uint16_t (&version)[4]) = 0;
    // True when the process runs with administrator rights (an elevated token).
    virtual bool IsProcessElevated() = 0;
};

}  // namespace qx::platform

#include "platform/win32/win32_system.h"

#include "platform/win32/run_mutex.h"

#include <windows.h>
#include <winioctl.h>
#include <winver.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32/version_resource.h"

namespace qx::platform::win32 {
namespace {

// The setup API checks each record's cbSize against the size it expects on
// this architecture.
constexpr bool Is64Bit = sizeof(void*) == 8;
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == (Is64Bit ? 32 : 28));
static_assert(sizeof(SP_DEVINFO_DATA) == (Is64Bit ? 32 : 28));
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == (Is64Bit ? 8 : 5));

static_assert(sizeof(Guid) == sizeof(GUID));
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) <= sizeof(DeviceInterfaceData::Opaque));
static_assert(alignof(SP_DEVICE_INTERFACE_DATA) <= alignof(DeviceInterfaceData));
static_assert(sizeof(StorageDeviceNumber) == sizeof(STORAGE_DEVICE_NUMBER));
static_assert(sizeof(DevInst) == sizeof(DEVINST));
static_assert(IOCTL_STORAGE_GET_DEVICE_NUMBER == 0x2D1080);
static_assert(FileDeviceDisk == FILE_DEVICE_DISK);

// The seam's own names for values that pass straight through to the calls.
static_assert(DigcfPresent == DIGCF_PRESENT && DigcfDeviceInterface == DIGCF_DEVICEINTERFACE);
static_assert(ErrorInsufficientBuffer == ERROR_INSUFFICIENT_BUFFER);
static_assert(DriveUnknown == DRIVE_UNKNOWN && DriveNoRootDir == DRIVE_NO_ROOT_DIR &&
              DriveRemovable == DRIVE_REMOVABLE && DriveFixed == DRIVE_FIXED && DriveRemote == DRIVE_REMOTE &&
              DriveCdrom == DRIVE_CDROM && DriveRamdisk == DRIVE_RAMDISK);

GUID ToGuid(const Guid& guid) {
    GUID converted;
    converted.Data1 = guid.Data1;
    converted.Data2 = guid.Data2;
    converted.Data3 = guid.Data3;
    std::memcpy(converted.Data4, guid.Data4, sizeof converted.Data4);
    return converted;
}

SP_DEVICE_INTERFACE_DATA ToInterfaceData(const DeviceInterfaceData& iface) {
    SP_DEVICE_INTERFACE_DATA data;
    std::memcpy(&data, iface.Opaque, sizeof data);
    return data;
}

}  // namespace

DeviceInfoSet Win32System::GetClassDevs(const Guid& cls, std::uint32_t flags) {
    const GUID guid = ToGuid(cls);
    HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, flags);
    return set == INVALID_HANDLE_VALUE ? InvalidDeviceInfoSet : set;
}

void Win32System::DestroyDeviceInfoList(DeviceInfoSet set) { SetupDiDestroyDeviceInfoList(set); }

bool Win32System::EnumDeviceInterfaces(DeviceInfoSet set, const Guid& cls, std::uint32_t index,
                                       DeviceInterfaceData& iface) {
    const GUID guid = ToGuid(cls);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) return false;
    std::memcpy(iface.Opaque, &data, sizeof data);
    return true;
}

bool Win32System::GetDeviceInterfaceDetail(DeviceInfoSet set, const DeviceInterfaceData& iface, void* detail,
                                           std::uint32_t detailSize, std::uint32_t& requiredSize,
                                           std::uint32_t& lastError) {
    SP_DEVICE_INTERFACE_DATA data = ToInterfaceData(iface);
    if (detail != nullptr) {
        // The call names a buffer smaller than its own header invalid; refusing
        // it here keeps cbSize from being written past the caller's buffer.
        const DWORD headerSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (detailSize < sizeof headerSize) {
            lastError = ERROR_INVALID_USER_BUFFER;
            return false;
        }
        std::memcpy(detail, &headerSize, sizeof headerSize);
    }
    DWORD required = 0;
    const BOOL ok = SetupDiGetDeviceInterfaceDetailA(set, &data, static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(detail),
                                                     detailSize, &required, nullptr);
    lastError = GetLastError();
    requiredSize = required;
    return ok != FALSE;
}

bool Win32System::EnumDeviceInfo(DeviceInfoSet set, std::uint32_t index, DevInst& devInst) {
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInfo(set, index, &data)) return false;
    devInst = data.DevInst;
    return true;
}

bool Win32System::GetDeviceId(DevInst devInst, char* buffer, std::uint32_t size) {
    if (size == 0) return false;
    const bool found = CM_Get_Device_IDA(devInst, buffer, size, 0) == CR_SUCCESS;
    // Neither a too-small buffer nor, under Wine 8, an ID reported as found
    // that fills the buffer leaves a terminator; such an ID is cut, and a cut
    // ID would match the wrong device.
    if (std::memchr(buffer, '\0', size) != nullptr) return found;
    buffer[size - 1] = '\0';
    return false;
}

bool Win32System::GetParent(DevInst devInst, DevInst& parent) {
    DEVINST found = 0;
    if (CM_Get_Parent(&found, devInst, 0) != CR_SUCCESS) return false;
    parent = found;
    return true;
}

bool Win32System::QueryDeviceNumber(const char* path, StorageDeviceNumber& number) {
    // No access rights are needed for the query, and sharing both ways lets it
    // run beside anyone who holds the device.
    HANDLE device = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return false;
    STORAGE_DEVICE_NUMBER found{};
    DWORD returned = 0;
    // A call that succeeds need not set the last error: one left by an
    // earlier call would otherwise read as this query's failure.
    SetLastError(ERROR_SUCCESS);
    const BOOL ok = DeviceIoControl(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &found, sizeof found,
                                    &returned, nullptr);
    const DWORD lastError = GetLastError();
    CloseHandle(device);
    number = {found.DeviceType, found.DeviceNumber, found.PartitionNumber};
    return ok != FALSE && lastError == 0;
}

bool Win32System::VolumeDiskNumbers(const char* volume, std::vector<std::uint32_t>& disks) {
    // More extents than any volume spans: a count past it is not believed.
    constexpr DWORD MaxExtents = 4096;
    HANDLE device = CreateFileA(volume, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return false;
    // Room for one extent first, as most volumes have; a volume over more
    // disks says how many with ERROR_MORE_DATA, and is asked again.
    std::vector<VOLUME_DISK_EXTENTS> buffer(1);
    DWORD size = sizeof(VOLUME_DISK_EXTENTS);
    BOOL ok = FALSE;
    DWORD returned = 0;
    for (;;) {
        returned = 0;
        ok = DeviceIoControl(device, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(), size, &returned,
                             nullptr);
        if (ok != FALSE || GetLastError() != ERROR_MORE_DATA) break;
        const DWORD extents = buffer[0].NumberOfDiskExtents;
        const DWORD needed = offsetof(VOLUME_DISK_EXTENTS, Extents) + extents * sizeof(DISK_EXTENT);
        if (extents > MaxExtents || needed <= size) break;
        size = needed;
        buffer.resize((size + sizeof(VOLUME_DISK_EXTENTS) - 1) / sizeof(VOLUME_DISK_EXTENTS));
    }
    CloseHandle(device);
    if (ok == FALSE) return false;
    // A reply that does not cover the extents it counts, or counts none (as
    // Wine's does), places the volume nowhere: no answer.
    const DWORD count = buffer[0].NumberOfDiskExtents;
    if (count == 0 || returned < offsetof(VOLUME_DISK_EXTENTS, Extents) + count * sizeof(DISK_EXTENT)) return false;
    disks.clear();
    for (DWORD i = 0; i < count; ++i) disks.push_back(buffer[0].Extents[i].DiskNumber);
    return true;
}

std::uint32_t Win32System::QueryLogicalDrives() { return GetLogicalDrives(); }

VolumeSearch Win32System::FirstVolume(char* name, std::uint32_t size) {
    const HANDLE search = FindFirstVolumeA(name, size);
    return search == INVALID_HANDLE_VALUE ? InvalidVolumeSearch : search;
}

bool Win32System::NextVolume(VolumeSearch search, char* name, std::uint32_t size) {
    return FindNextVolumeA(search, name, size) != FALSE;
}

void Win32System::EndVolumeSearch(VolumeSearch search) { ::FindVolumeClose(search); }

bool Win32System::VolumePathNames(const char* volume, char* buffer, std::uint32_t size, std::uint32_t& required) {
    DWORD needed = 0;
    const BOOL ok = GetVolumePathNamesForVolumeNameA(volume, buffer, size, &needed);
    required = needed;
    return ok != FALSE;
}

std::uint32_t Win32System::QueryDriveType(const char* rootPath) { return GetDriveTypeA(rootPath); }

std::uint32_t Win32System::QueryWindowsDirectory(char* buffer, std::uint32_t size) {
    return GetWindowsDirectoryA(buffer, size);
}

// Waiting and releasing are all a holder does; asking for no more lets a
// mutex whose owner granted only these rights be opened.
MutexHandle Win32System::OpenNamedMutex(const char* name) {
    return OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name);
}

MutexHandle Win32System::CreateNamedMutex(const char* name) { return CreateRunMutex(name); }

void Win32System::WaitForMutex(MutexHandle mutex) { WaitForSingleObject(mutex, INFINITE); }

MutexWait Win32System::WaitForMutexPumping(MutexHandle mutex, std::uint32_t milliseconds) {
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        // MWMO_INPUTAVAILABLE wakes for messages already in the queue too, so
        // none waits until the mutex comes free.
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &mutex, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) return MutexWait::Owned;
        if (woke == WAIT_ABANDONED_0) return MutexWait::Abandoned;
        if (woke == WAIT_TIMEOUT) return MutexWait::TimedOut;
        if (woke != WAIT_OBJECT_0 + 1) return MutexWait::Failed;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // The message loop that the waiting handler returns to ends on it.
                PostQuitMessage(static_cast<int>(message.wParam));
                return MutexWait::Quit;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

void Win32System::ReleaseNamedMutex(MutexHandle mutex) { ReleaseMutex(mutex); }

void Win32System::SleepFor(std::uint32_t milliseconds) { Sleep(milliseconds); }

// The running image's own resource, read through the loader: the version
// API would bring in a DLL that is no system DLL, and a planted copy beside
// an elevated program would run with its rights.
bool Win32System::ExecutableFileVersion(std::uint16_t (&version)[4]) {
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(VS_VERSION_INFO), MAKEINTRESOURCEA(16));  // RT_VERSION
    if (found == nullptr) return false;
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* block = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (block == nullptr) return false;
    return ParseFileVersion({static_cast<const std::uint8_t*>(block), SizeofResource(nullptr, found)}, version);
}

bool Win32System::IsProcessElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD returned = 0;
    const BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &returned);
    CloseHandle(token);
    return ok != FALSE && elevation.TokenIsElevated != 0;
}

}  // namespace qx::platform::win32

#include "discovery/platform/win32/win32_channel.h"

#include "discovery/platform/win32/pass_through_direct.h"

namespace qx::platform::win32 {

PassThroughResult Win32Channel::Execute(const char* devicePath, const PassThroughRequest& request) {
    PassThroughResult result;
    // No sharing: another process holding the path makes the command fail
    // instead of interleaving with it.
    HANDLE device = CreateFileA(devicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return result;
    result.Opened = true;

    auto* direct = static_cast<SCSI_PASS_THROUGH_DIRECT*>(GlobalAlloc(GMEM_FIXED, sizeof(SCSI_PASS_THROUGH_DIRECT)));
    if (direct == nullptr) {
        result.LastError = GetLastError();
        CloseHandle(device);
        return result;
    }
    *direct = BuildPassThroughDirect(request);

    DWORD returned = 0;
    const BOOL requestOk = DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, direct, sizeof *direct, direct,
                                           sizeof *direct, &returned, nullptr);
    result.LastError = GetLastError();
    result.RequestOk = requestOk != FALSE;
    result.ScsiStatus = direct->ScsiStatus;
    result.DataTransferLength = direct->DataTransferLength;

    CloseHandle(device);
    GlobalFree(direct);
    return result;
}

}  // namespace qx::platform::win32

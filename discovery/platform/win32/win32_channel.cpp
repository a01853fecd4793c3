#include "discovery/platform/win32/win32_channel.h"

#include "discovery/platform/win32/pass_through_direct.h"

namespace qx::platform::win32 {

PassThroughResult Win32Channel::Execute(const char* devicePath, const PassThroughRequest& request) {
    PassThroughResult result;
    // No sharing: another process holding the path makes the command fail
    // instead of interleaving with it.
    HANDLE device = CreateFileA(devicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        result.LastError = GetLastError();
        return result;
    }
    result.Opened = true;

    auto* direct = static_cast<SCSI_PASS_THROUGH_DIRECT*>(GlobalAlloc(GMEM_FIXED, sizeof(SCSI_PASS_THROUGH_DIRECT)));
    if (direct == nullptr) {
        result.LastError = GetLastError();
        CloseHandle(device);
        return result;
    }
    *direct = BuildPassThroughDirect(request);

    DWORD returned = 0;
    // A successful request need not clear the thread's error code; a stale
    // one from an earlier call would fail a command that went through.
    SetLastError(ERROR_SUCCESS);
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

std::string Win32Channel::ErrorText(std::uint32_t code) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    std::string words(text, length);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
    return words.empty() ? CommandChannel::ErrorText(code) : words + " (" + std::to_string(code) + ")";
}

}  // namespace qx::platform::win32

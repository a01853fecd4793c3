#include "platform/win32/win32_channel.h"

#include <optional>

#include "platform/win32/aligned_transfer_buffer.h"
#include "platform/win32/pass_through_direct.h"

namespace qx::platform::win32 {

Win32Channel::Win32Channel() : issuer_(StorageDriver()) {}

Win32Channel::Win32Channel(PassThroughIssuer& issuer) : issuer_(issuer) {}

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
    // A request without data, or without a buffer for its data, goes as it
    // is and the driver judges it.
    PassThroughRequest issued = request;
    std::optional<AlignedTransferBuffer> data;
    if (request.DataTransferLength > 0 && request.DataBuffer != nullptr) {
        data.emplace(request.DataBuffer, request.DataTransferLength);
        if (data->Data() == nullptr) {
            result.LastError = GetLastError();
            CloseHandle(device);
            GlobalFree(direct);
            return result;
        }
        issued.DataBuffer = data->Data();
    }
    *direct = BuildPassThroughDirect(issued);

    // A successful request need not clear the thread's error code; a stale
    // one from an earlier call would fail a command that went through.
    SetLastError(ERROR_SUCCESS);
    const BOOL requestOk = issuer_.Issue(device, *direct);
    result.LastError = GetLastError();
    // Whatever the outcome: a device may have written part of its data
    // before failing, and the caller sees that as it would without the copy.
    if (data && request.Direction == DataDirection::In) data->CopyTo(request.DataBuffer);
    result.RequestOk = requestOk != FALSE;
    // How the storage driver reports a request whose time-out ran out.
    result.TimedOut = !result.RequestOk && result.LastError == ERROR_SEM_TIMEOUT;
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

#include "platform/win32/win32_channel.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/win32/aligned_transfer_buffer.h"
#include "platform/win32/pass_through_direct.h"

namespace qx::platform::win32 {

namespace {

// "\\.\E:" names a volume, which Windows opens only shared for reading and
// writing; the device itself, opened for a command, is shared with no one.
bool IsVolumePath(const char* path) {
    return std::strlen(path) == 6 && std::strncmp(path, "\\\\.\\", 4) == 0 && path[5] == ':';
}

HANDLE OpenForCommands(const char* path) {
    const DWORD share = IsVolumePath(path) ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

std::uint64_t MillisecondsNow() {
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<std::uint64_t>(count.QuadPart) * 1000 / static_cast<std::uint64_t>(frequency.QuadPart);
}

}  // namespace

Win32Channel::Win32Channel() : issuer_(StorageDriver()) {}

Win32Channel::Win32Channel(PassThroughIssuer& issuer) : issuer_(issuer) {}

Win32Channel::~Win32Channel() {
    for (const auto& [path, held] : held_) {
        if (held.handle != nullptr) CloseHandle(held.handle);
    }
}

void Win32Channel::Hold(const char* devicePath) { ++held_[devicePath].holds; }

void Win32Channel::LetGo(const char* devicePath) {
    const auto it = held_.find(devicePath);
    if (it == held_.end() || --it->second.holds > 0) return;
    if (it->second.handle != nullptr) CloseHandle(it->second.handle);
    held_.erase(it);
}

PassThroughResult Win32Channel::Execute(const char* devicePath, const PassThroughRequest& request) {
    PassThroughResult result;
    const auto held = held_.find(devicePath);
    HANDLE device = held != held_.end() && held->second.handle != nullptr ? held->second.handle : INVALID_HANDLE_VALUE;
    if (device == INVALID_HANDLE_VALUE) {
        device = OpenForCommands(devicePath);
        for (int attempt = 1; device == INVALID_HANDLE_VALUE && held != held_.end() && attempt < HeldOpenAttempts &&
                              GetLastError() == ERROR_SHARING_VIOLATION;
             ++attempt) {
            Sleep(HeldOpenRetryMs);
            device = OpenForCommands(devicePath);
        }
        if (device == INVALID_HANDLE_VALUE) {
            result.LastError = GetLastError();
            return result;
        }
        if (held != held_.end()) held->second.handle = device;
    }
    result.Opened = true;
    const bool keep = held != held_.end();
    const auto close = [&] {
        if (!keep) CloseHandle(device);
    };

    auto* direct = static_cast<SCSI_PASS_THROUGH_DIRECT*>(GlobalAlloc(GMEM_FIXED, sizeof(SCSI_PASS_THROUGH_DIRECT)));
    if (direct == nullptr) {
        result.LastError = GetLastError();
        close();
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
            close();
            GlobalFree(direct);
            return result;
        }
        issued.DataBuffer = data->Data();
    }
    *direct = BuildPassThroughDirect(issued);

    // A successful request need not clear the thread's error code; a stale
    // one from an earlier call would fail a command that went through.
    SetLastError(ERROR_SUCCESS);
    const std::uint64_t issuedAt = MillisecondsNow();
    const BOOL requestOk = issuer_.Issue(device, *direct);
    result.LastError = GetLastError();
    const bool outlivedItsTimeOut = MillisecondsNow() - issuedAt >= std::uint64_t{request.TimeOutValue} * 1000;
    // Whatever the outcome: a device may have written part of its data
    // before failing, and the caller sees that as it would without the copy.
    if (data && request.Direction == DataDirection::In) data->CopyTo(request.DataBuffer);
    result.RequestOk = requestOk != FALSE;
    // Windows' storage driver fails a request whose time-out ran out with
    // ERROR_SEM_TIMEOUT. Wine, which carries the request to Linux's SG_IO,
    // reports the kernel's abort as a request done with status GOOD and no
    // data. An answer that came only after the time-out had run out is one
    // the driver gave up on, whatever it says: it fails as a time-out.
    if (result.RequestOk && request.TimeOutValue > 0 && outlivedItsTimeOut) {
        result.RequestOk = false;
        result.LastError = ERROR_SEM_TIMEOUT;
    }
    result.TimedOut = !result.RequestOk && result.LastError == ERROR_SEM_TIMEOUT;
    result.ScsiStatus = direct->ScsiStatus;
    result.DataTransferLength = direct->DataTransferLength;

    close();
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

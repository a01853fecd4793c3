/*
 * Each call that can fail first passes through FailsNow, whose growing record decides by position
 * alone whether this is the call to break. A command then branches on the chosen fault, and some
 * faults still reach the real channel while others answer without it. A system call has one way to
 * fail, the value its caller reads as failure, and the wrapped system is then not asked. Because
 * calls are picked by position, a number taken from one run names the same call in another only
 * while both make the same calls up to it.
 */
#include "faults/fault_injector.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qx::faults {
namespace {

// Win32 error values, as GetLastError would report them.
constexpr std::uint32_t ErrorGenFailure = 31;
constexpr std::uint32_t ErrorSemTimeout = 121;
constexpr std::uint32_t ErrorNoSuchDevice = 433;
constexpr std::uint8_t CheckConditionStatus = 0x02;

}  // namespace

// There is no default label, so a compiler that checks switches over enums can point out a new
// fault without a name.
const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::NotOpened: return "not opened";
        case Fault::RequestFailed: return "request failed";
        case Fault::CheckCondition: return "CHECK CONDITION";
        case Fault::TimeOut: return "time-out";
        case Fault::ShortTransfer: return "short transfer";
        case Fault::CallFails: return "call fails";
    }
    return "";
}

// The call is recorded before the comparison, so with failAt_ 3 the third call sees size 3 and
// fails, while 0 never matches. Call it exactly once per counted call, or every later position
// shifts.
bool FaultInjector::FailsNow(bool command) {
    callWasCommand_.push_back(command);
    return static_cast<int>(callWasCommand_.size()) == failAt_;
}

platform::PassThroughResult FaultInjector::ShortTransfer(const char* devicePath,
                                                         const platform::PassThroughRequest& request) {
    platform::PassThroughRequest shorter = request;
    // Integer division rounds down: 5 bytes become 2, and 1 becomes 0.
    shorter.DataTransferLength = request.DataTransferLength / 2;
    // The buffer and the command block stay as they were, so the device gets the first half of the
    // list under a command that may still announce the whole.
    if (request.Direction == platform::DataDirection::Out) return channel_.Execute(devicePath, shorter);
    // The device answers in full; only the first half reaches the caller.
    std::vector<std::uint8_t> reply(request.DataTransferLength);
    platform::PassThroughRequest full = request;
    // A request without data gets a null buffer, since data() of an empty vector need not be null.
    full.DataBuffer = reply.empty() ? nullptr : reply.data();
    platform::PassThroughResult result = channel_.Execute(devicePath, full);
    // Of 40 bytes asked for, a reply of 36 is cut to 20, but a reply of 8 stays 8.
    result.DataTransferLength = std::min(result.DataTransferLength, shorter.DataTransferLength);
    // The check keeps null pointers away from memcpy; bytes past the copied part keep what the
    // caller had there.
    if (result.DataTransferLength > 0) std::memcpy(request.DataBuffer, reply.data(), result.DataTransferLength);
    return result;
}

platform::PassThroughResult FaultInjector::Execute(const char* devicePath, const platform::PassThroughRequest& request) {
    if (!FailsNow(true)) return channel_.Execute(devicePath, request);
    platform::PassThroughResult result;
    switch (fault_) {
        case Fault::NotOpened:
        case Fault::CallFails:
            return result;
        case Fault::RequestFailed:
            result.Opened = true;
            result.LastError = ErrorGenFailure;
            return result;
        // The request itself succeeds, so only ScsiStatus shows the failure. Nothing was sent, so
        // the device has no sense data from this command.
        case Fault::CheckCondition:
            result.Opened = true;
            result.RequestOk = true;
            result.ScsiStatus = CheckConditionStatus;
            return result;
        case Fault::TimeOut:
            // The command really runs first, so a write may have taken effect and the caller's
            // buffer may be filled, although the result reports a failure with no bytes moved.
            result = channel_.Execute(devicePath, request);
            result.RequestOk = false;
            result.LastError = ErrorSemTimeout;
            result.TimedOut = true;
            result.DataTransferLength = 0;
            return result;
        case Fault::ShortTransfer:
            return ShortTransfer(devicePath, request);
    }
    return result;
}

platform::DeviceInfoSet FaultInjector::GetClassDevs(const platform::Guid& cls, std::uint32_t flags) {
    return FailsNow(false) ? platform::InvalidDeviceInfoSet : system_.GetClassDevs(cls, flags);
}

bool FaultInjector::EnumDeviceInterfaces(platform::DeviceInfoSet set, const platform::Guid& cls, std::uint32_t index,
                                         platform::DeviceInterfaceData& iface) {
    // FailsNow stands first so that the call is counted in either case; when it fails, && skips
    // the system and iface is left unwritten.
    return !FailsNow(false) && system_.EnumDeviceInterfaces(set, cls, index, iface);
}

bool FaultInjector::GetDeviceInterfaceDetail(platform::DeviceInfoSet set, const platform::DeviceInterfaceData& iface,
                                             void* detail, std::uint32_t detailSize, std::uint32_t& requiredSize,
                                             std::uint32_t& lastError) {
    if (FailsNow(false)) {
        // This differs from the code for a buffer that is too small, so a caller asking for the
        // size can tell a real failure; requiredSize is not written.
        lastError = ErrorNoSuchDevice;
        return false;
    }
    return system_.GetDeviceInterfaceDetail(set, iface, detail, detailSize, requiredSize, lastError);
}

bool FaultInjector::EnumDeviceInfo(platform::DeviceInfoSet set, std::uint32_t index, platform::DevInst& devInst) {
    return !FailsNow(false) && system_.EnumDeviceInfo(set, index, devInst);
}

bool FaultInjector::GetDeviceId(platform::DevInst devInst, char* buffer, std::uint32_t size) {
    return !FailsNow(false) && system_.GetDeviceId(devInst, buffer, size);
}

bool FaultInjector::GetParent(platform::DevInst devInst, platform::DevInst& parent) {
    return !FailsNow(false) && system_.GetParent(devInst, parent);
}

bool FaultInjector::QueryDeviceNumber(const char* path, platform::StorageDeviceNumber& number) {
    return !FailsNow(false) && system_.QueryDeviceNumber(path, number);
}

// An empty drive mask is how GetLogicalDrives reports failure.
std::uint32_t FaultInjector::QueryLogicalDrives() { return FailsNow(false) ? 0 : system_.QueryLogicalDrives(); }

std::uint32_t FaultInjector::QueryDriveType(const char* rootPath) {
    return FailsNow(false) ? platform::DriveUnknown : system_.QueryDriveType(rootPath);
}

std::uint32_t FaultInjector::QueryWindowsDirectory(char* buffer, std::uint32_t size) {
    return FailsNow(false) ? 0 : system_.QueryWindowsDirectory(buffer, size);
}

platform::MutexHandle FaultInjector::OpenNamedMutex(const char* name) {
    return FailsNow(false) ? nullptr : system_.OpenNamedMutex(name);
}

platform::MutexHandle FaultInjector::CreateNamedMutex(const char* name) {
    return FailsNow(false) ? nullptr : system_.CreateNamedMutex(name);
}

bool FaultInjector::ExecutableFileVersion(std::uint16_t (&version)[4]) {
    return !FailsNow(false) && system_.ExecutableFileVersion(version);
}

// With only a bool to return, a failure looks the same as a process that is not elevated.
bool FaultInjector::IsProcessElevated() { return !FailsNow(false) && system_.IsProcessElevated(); }

}  // namespace qx::faults

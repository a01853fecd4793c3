#pragma once
// The command channel: the one operation the transport needs from the
// operating system. It runs one pass-through request on one device path and
// reports every fact the success rule needs, without judging them itself.

#include <array>
#include <cstdint>
#include <string>

namespace qx::platform {

// Values of the request's DataIn member.
enum class DataDirection : std::uint8_t { Out = 0, In = 1 };

// A pass-through request in the system's own terms; a backend maps it onto the
// platform's request structure member by member.
struct PassThroughRequest {
    std::array<std::uint8_t, 16> Cdb{};
    std::uint8_t CdbLength = 0;
    DataDirection Direction = DataDirection::In;
    void* DataBuffer = nullptr;            // DataTransferLength bytes, in or out
    std::uint32_t DataTransferLength = 0;
    std::uint32_t TimeOutValue = 10;       // seconds
    std::uint8_t PathId = 0;
    std::uint8_t TargetId = 1;
    std::uint8_t Lun = 0;
};

// Why nothing was sent, when a result says the path did not open.
enum class NotSent : std::uint8_t {
    Unopened,     // the path could not be opened; LastError tells why
    WrongDevice,  // the path opened but no longer leads to the device discovery found there
    Skipped,      // two commands in a row to this path's device timed out earlier in the same action
    Stopped,      // a stop was asked for (a signal, a console event) and no stretch that must finish is under way
};

// What happened to one request.
struct PassThroughResult {
    bool Opened = false;            // the path opened; when false nothing was sent, and WhyNotSent tells why
    bool RequestOk = false;         // the control request itself returned success
    std::uint32_t LastError = 0;    // the thread's last-error code read right after the request
    std::uint8_t ScsiStatus = 0;    // SCSI status the device ended with (0 = GOOD)
    std::uint32_t DataTransferLength = 0;  // bytes the driver reports as moved
    std::array<std::uint8_t, 32> Sense{};       // sense data the platform returned with the status; none on Windows
    std::uint8_t SenseLength = 0;
    NotSent WhyNotSent = NotSent::Unopened;  // when Opened is false
    bool TimedOut = false;          // sent, and no answer came within the request's time-out (RequestOk false)

    // A command succeeds only when the request went through, no system error
    // is pending and the device answered GOOD.
    [[nodiscard]] bool Succeeded() const {
        return Opened && RequestOk && LastError == 0 && ScsiStatus == 0;
    }
};

class CommandChannel {
public:
    virtual ~CommandChannel() = default;
    // Opens `devicePath` read/write without sharing, issues `request`, closes
    // the path. Returns Opened=false (and sends nothing) when the open fails;
    // otherwise the request's outcome. DataBuffer receives data-in bytes.
    virtual PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) = 0;
    // The platform's words for an error code this channel reported as
    // LastError; the bare number where the platform has none.
    virtual std::string ErrorText(std::uint32_t code) { return "system error " + std::to_string(code); }
    // The action under way (a refresh, a selection, a Run; one run of the
    // tool) is over: what a channel kept for it (open descriptors, paths that
    // did not answer) is let go, and the next command starts afresh.
    // Channels that wrap another pass it on.
    virtual void EndAction() {}
    // False once nothing more will be sent to `devicePath` in this action (its
    // device timed out twice in a row, or it no longer leads to the device found
    // there), so a caller that repeats a command until a state shows can stop
    // at once instead of collecting refusals. Channels that wrap another pass
    // it on.
    virtual bool WillSend(const char* devicePath) {
        static_cast<void>(devicePath);
        return true;
    }
    // From Hold to its LetGo (holds nest), the commands sent to `devicePath`
    // share one open of it, made for the first of them and kept to the
    // last, so that no other program can open the device between them.
    // Channels that open nothing keep these empty; channels that wrap
    // another pass them on.
    virtual void Hold(const char* devicePath) { static_cast<void>(devicePath); }
    virtual void LetGo(const char* devicePath) { static_cast<void>(devicePath); }
    // The device `devicePath` leads to, as a key that every path to one
    // device shares; the path itself where this channel cannot tell which
    // paths share a device. Channels that wrap another pass it on.
    virtual std::string DeviceKey(const char* devicePath) { return devicePath; }
};

}  // namespace qx::platform

#pragma once
// The command channel on Windows: SCSI_PASS_THROUGH_DIRECT through the
// storage driver, one open, one request and one close per command, except on
// a held path, whose one open serves every command until it is let go. The
// data travel through an aligned buffer of the channel's own.

#include <map>
#include <string>

#include "platform/command_channel.h"

namespace qx::platform::win32 {

class PassThroughIssuer;

// How often, and how far apart, the first open of a held path is tried again
// while another program has the device open: nothing of the stretch has gone
// yet, and such a handle (Explorer's, AutoPlay's) is often let go soon.
inline constexpr int HeldOpenAttempts = 10;
inline constexpr unsigned long HeldOpenRetryMs = 100;

class Win32Channel final : public CommandChannel {
public:
    // Requests go to the storage driver.
    Win32Channel();
    // Requests go to `issuer` in the driver's place; it must outlive the channel.
    explicit Win32Channel(PassThroughIssuer& issuer);
    ~Win32Channel() override;
    Win32Channel(const Win32Channel&) = delete;
    Win32Channel& operator=(const Win32Channel&) = delete;

    PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) override;
    // FormatMessage's text for the code, without its line end.
    std::string ErrorText(std::uint32_t code) override;
    void Hold(const char* devicePath) override;
    void LetGo(const char* devicePath) override;

private:
    struct Held {
        void* handle = nullptr;  // opened for the first command; null until then
        int holds = 0;
    };

    PassThroughIssuer& issuer_;
    std::map<std::string, Held> held_;  // by path as given
};

}  // namespace qx::platform::win32

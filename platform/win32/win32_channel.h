#pragma once
// The command channel on Windows: SCSI_PASS_THROUGH_DIRECT through the
// storage driver, one open, one request and one close per command. The data
// travel through an aligned buffer of the channel's own.

#include "platform/command_channel.h"

namespace qx::platform::win32 {

class PassThroughIssuer;

class Win32Channel final : public CommandChannel {
public:
    // Requests go to the storage driver.
    Win32Channel();
    // Requests go to `issuer` in the driver's place; it must outlive the channel.
    explicit Win32Channel(PassThroughIssuer& issuer);

    PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) override;
    // FormatMessage's text for the code, without its line end.
    std::string ErrorText(std::uint32_t code) override;

private:
    PassThroughIssuer& issuer_;
};

}  // namespace qx::platform::win32

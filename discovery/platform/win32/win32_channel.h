#pragma once
// The command channel on Windows: SCSI_PASS_THROUGH_DIRECT through the
// storage driver, one open, one request and one close per command.

#include "discovery/platform/command_channel.h"

namespace qx::platform::win32 {

class Win32Channel final : public CommandChannel {
public:
    PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) override;
    // FormatMessage's text for the code, without its line end.
    std::string ErrorText(std::uint32_t code) override;
};

}  // namespace qx::platform::win32

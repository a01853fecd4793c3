#pragma once
// A command channel that stops sending to a device once two commands on it
// in a row timed out, until the action ends. A bridge that stops answering
// would otherwise cost the full time-out for every later command of the
// action (the flash polls alone re-read hundreds of times), and on Linux each
// time-out makes the kernel reset the bridge again. One time-out alone
// silences nothing: the system resets the device after it, a bridge that hung
// on one command usually answers the next, and that next command is often a
// fallback (the second chip-ID query, READ TOC after a failed vendor-mode
// entry, the read-back after a page write) that must still go out. Any answer
// in between (success, CHECK CONDITION, any fast failure) starts the count
// again. Once a device is silent, every later command to any of its paths
// comes back at once as not sent (NotSent::Skipped), so callers see an
// ordinary failed command. EndAction() lets every device be tried afresh.
//
// Paths are counted per device as the channel below tells them apart
// (CommandChannel::DeviceKey): on Linux the USB device behind each sg node,
// so a dead two-bay bridge reached through two nodes costs two time-outs, not
// four; on Windows each path on its own, since nothing below the channel
// says which paths share a bridge.

#include <map>
#include <string>

#include "platform/command_channel.h"

namespace qx::platform {

// Consecutive time-outs after which a device is sent nothing more.
inline constexpr int TimeOutsBeforeSilence = 2;

class SilentPathChannel final : public CommandChannel {
public:
    explicit SilentPathChannel(CommandChannel& inner) : inner_(inner) {}
    PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) override;
    std::string ErrorText(std::uint32_t code) override { return inner_.ErrorText(code); }
    void EndAction() override;
    bool WillSend(const char* devicePath) override;
    std::string DeviceKey(const char* devicePath) override { return inner_.DeviceKey(devicePath); }
    void Hold(const char* devicePath) override { inner_.Hold(devicePath); }
    void LetGo(const char* devicePath) override { inner_.LetGo(devicePath); }

private:
    [[nodiscard]] bool IsSilent(const std::string& device) const;

    CommandChannel& inner_;
    std::map<std::string, int> timeOutsInARow_;  // by device key, for the action
};

}  // namespace qx::platform

#pragma once
// A command channel that stops sending to a path once a command on it timed
// out, until the action ends. A bridge that stops answering would otherwise
// cost the full time-out for every later command of the action (the flash
// polls alone re-read hundreds of times), and on Linux each time-out makes
// the kernel reset the bridge again. Every later command to that path comes
// back at once as not sent (NotSent::Skipped), so callers see an ordinary
// failed command. Only a time-out counts: a command that fails fast is passed
// on as before, and EndAction() lets every path be tried afresh.

#include <set>
#include <string>

#include "platform/command_channel.h"

namespace qx::platform {

class SilentPathChannel final : public CommandChannel {
public:
    explicit SilentPathChannel(CommandChannel& inner) : inner_(inner) {}
    PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) override;
    std::string ErrorText(std::uint32_t code) override { return inner_.ErrorText(code); }
    void EndAction() override;
    bool WillSend(const char* devicePath) override;

private:
    CommandChannel& inner_;
    std::set<std::string> silent_;
};

}  // namespace qx::platform

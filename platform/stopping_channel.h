#pragma once
// A command channel that sends nothing more once a stop was asked for
// (stop_requests.h), except inside a stretch that must finish: there every
// command goes as if nothing had been asked. A command held back comes back
// at once as not sent (NotSent::Stopped), so the code above sees an ordinary
// failed command and ends the run the way it ends any other.

#include "platform/command_channel.h"

namespace qx::platform {

class StoppingChannel final : public CommandChannel {
public:
    explicit StoppingChannel(CommandChannel& inner) : inner_(inner) {}
    PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) override;
    std::string ErrorText(std::uint32_t code) override { return inner_.ErrorText(code); }
    void EndAction() override { inner_.EndAction(); }
    bool WillSend(const char* devicePath) override;
    std::string DeviceKey(const char* devicePath) override { return inner_.DeviceKey(devicePath); }
    void Hold(const char* devicePath) override { inner_.Hold(devicePath); }
    void LetGo(const char* devicePath) override { inner_.LetGo(devicePath); }

private:
    CommandChannel& inner_;
};

}  // namespace qx::platform

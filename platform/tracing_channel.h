#pragma once
// A command channel that writes one trace line per command and passes the
// command on unchanged:
//   <dir> [<cdb>] len=<n>[ data=[<bytes>]] <result> <path>

#include <ostream>

#include "platform/command_channel.h"

namespace qx::platform {

class TracingChannel final : public CommandChannel {
public:
    TracingChannel(CommandChannel& inner, std::ostream& out) : inner_(inner), out_(out) {}
    PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) override;
    std::string ErrorText(std::uint32_t code) override { return inner_.ErrorText(code); }
    void EndAction() override { inner_.EndAction(); }
    bool WillSend(const char* devicePath) override { return inner_.WillSend(devicePath); }

private:
    CommandChannel& inner_;
    std::ostream& out_;
};

}  // namespace qx::platform

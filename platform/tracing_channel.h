#pragma once
// A command channel that writes one trace line per command and passes the
// command on unchanged:
//   <dir> [<cdb>] len=<n>[ data=[<bytes>]] <result> <path>
// With the data read as well, an `in` command that moved bytes is followed by
//   "  read=[<bytes>]"
// for a reader who wants to see both ways; the trace line itself stays the
// same.

#include <ostream>

#include "platform/command_channel.h"

namespace qx::platform {

enum class TraceDetail { Sent, SentAndRead };

class TracingChannel final : public CommandChannel {
public:
    TracingChannel(CommandChannel& inner, std::ostream& out, TraceDetail detail = TraceDetail::Sent)
        : inner_(inner), out_(out), detail_(detail) {}
    PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) override;
    std::string ErrorText(std::uint32_t code) override { return inner_.ErrorText(code); }
    void EndAction() override { inner_.EndAction(); }
    bool WillSend(const char* devicePath) override { return inner_.WillSend(devicePath); }
    std::string DeviceKey(const char* devicePath) override { return inner_.DeviceKey(devicePath); }
    void Hold(const char* devicePath) override { inner_.Hold(devicePath); }
    void LetGo(const char* devicePath) override { inner_.LetGo(devicePath); }

private:
    CommandChannel& inner_;
    std::ostream& out_;
    TraceDetail detail_;
};

}  // namespace qx::platform

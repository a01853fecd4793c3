#pragma once
// A command channel that writes one trace line per command and passes the
// command on unchanged:
//   <dir> [<cdb>] len=<n>[ data=[<bytes>]] <result> <path>

#include <ostream>
#include <string>

#include "discovery/platform/command_channel.h"

namespace qx::platform {

class TracingChannel final : public CommandChannel {
public:
    TracingChannel(CommandChannel& inner, std::ostream& out) : inner_(inner), out_(out) {}
    PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) override;

private:
    CommandChannel& inner_;
    std::ostream& out_;
};

// The trace line of one command, without its line end.
std::string FormatTraceLine(const char* devicePath, const PassThroughRequest& request, const PassThroughResult& result);

}  // namespace qx::platform

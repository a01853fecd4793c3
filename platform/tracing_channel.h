#pragma once
// A command channel that writes one trace line per command and passes the
// command on unchanged:
//   <dir> [<cdb>] len=<n>[ data=[<bytes>]] <result> <path>
// With the data read as well, an `in` command that moved bytes is followed by
//   "  read=[<bytes>]"
// for a reader who wants to see both ways; the trace line itself stays the
// same. With a clock, each line ends in the command's duration after a tab:
//   <line>\ttime=<milliseconds, three decimals>ms
// The part before the last tab is the line without it. Only a caller that
// asks gets the field: a reader of the plain lines takes the path to the end
// of the line.

#include <ostream>

#include "platform/command_channel.h"
#include "platform/monotonic_clock.h"

namespace qx::platform {

enum class TraceDetail { Sent, SentAndRead };

class TracingChannel final : public CommandChannel {
public:
    // `durations`: the clock that times each command; null: no durations.
    TracingChannel(CommandChannel& inner, std::ostream& out, TraceDetail detail = TraceDetail::Sent,
                   MonotonicClock* durations = nullptr)
        : inner_(inner), out_(out), detail_(detail), clock_(durations) {}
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
    MonotonicClock* clock_;
};

}  // namespace qx::platform

#pragma once
// The backend a run talks to: the simulated PC of a scenario file or the
// built-in demo PC, or the real Windows API.

#include <memory>

#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/report.h"
#include "discovery/platform/command_channel.h"
#include "discovery/platform/windows_system.h"

namespace qx::cli {

class ToolBackend {
public:
    ToolBackend();
    ~ToolBackend();
    ToolBackend(const ToolBackend&) = delete;
    ToolBackend& operator=(const ToolBackend&) = delete;

    // Loads the scenario or opens the real system. Done, or Usage after
    // reporting why nothing can run (a bad scenario; real devices asked for
    // where the tool cannot reach them).
    ExitStatus Open(const Invocation& invocation, Report& report);
    // Writes the simulated bridges' state to the --state file, if one was
    // named. Done, or Usage when the file cannot be written.
    ExitStatus SaveState(Report& report);
    platform::CommandChannel& Channel();
    platform::WindowsSystem& System();

private:
    ExitStatus LoadState(Report& report);

    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace qx::cli

#pragma once
// The files a run reads and writes keep to their roles: the trace never
// overwrites the scenario, the state or the command's FILE, the state never
// the scenario, and FILE is neither the scenario nor the state.

#include "cli/output/exit_status.h"
#include "cli/command_line/options.h"
#include "cli/output/report.h"

namespace qx::cli {

// Done, or Usage after reporting which two options name the same file.
ExitStatus CheckFileRoles(const Invocation& invocation, Report& report);

}  // namespace qx::cli

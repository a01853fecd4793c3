#pragma once
// The files a run reads and writes keep to their roles: the trace never
// overwrites the scenario or the state, and the state never the scenario.

#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/report.h"

namespace qx::cli {

// Done, or Usage after reporting which two options name the same file.
ExitStatus CheckFileRoles(const Invocation& invocation, Report& report);

}  // namespace qx::cli

#pragma once
// One run of the tool on a backend: the command line read, the backend
// opened, one discovery and one command, and the window's closing step.

#include <iosfwd>

#include "cli/tool_backend.h"

namespace qx::cli {

// Runs the command line `argv` on `backend` as the program does; output on
// `out`, messages (and a trace to "-") on `err`. Returns the exit code.
int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err, ToolBackend& backend);

}  // namespace qx::cli

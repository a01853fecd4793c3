#pragma once
// The command-line tool run in-process on the installed backend, as one run
// of the executable does it: a discovery, the command, the closing step; and
// the rules a status or set run keeps.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/command_line/options.h"
#include "fuzz/findings.h"
#include "fuzz/seam_guard.h"

namespace qx::fuzz {

struct ToolRun {
    int exitCode = 0;
    nlohmann::json report;       // the --json document
    std::size_t firstCommand = 0;  // the command's own commands: from here ...
    std::size_t endCommand = 0;    // ... to here, after discovery and before the closing step
    std::string devicePath;        // the path of the entry the DEVICE index names; empty when none
};

// `invocation.device` must be a list index or none. `guard` is the installed
// backend, or wraps it.
ToolRun RunToolInProcess(const cli::Invocation& invocation, const SeamGuard& guard);

// Whether `command` only reads: standard inquiries, page reads, sense, the
// chip-ID query and the vendor reads (bridge information, chip revision,
// flash status and ID reads). Not a page write, no flash write or setting,
// no vendor-mode switch.
bool ChangesNothing(const SentCommand& command);

// `status` (without --prepare-flash) and `set --dry-run` send only commands
// that change nothing; a real `set` writes the page only to the device it
// names, only on top of a well-formed read of the current values that
// arrived whole, not to an unidentified chip without --force; exit 0 only
// when the write and its read-backs went through.
Findings ToolProblems(const cli::Invocation& invocation, const ToolRun& run, const SeamGuard& guard);

}  // namespace qx::fuzz

#pragma once
// The command line: global options, the command and its arguments.

#include <optional>
#include <string>
#include <vector>

#include "cli/features.h"

namespace qx::cli {

enum class Command { List, Status, Info, Set, Backup };

struct Invocation {
    bool simulate = false;
    std::string scenarioFile;  // empty: the built-in demo PC
    std::string stateFile;     // empty: the simulated bridges start as the scenario says
    std::string traceFile;     // empty: no trace; "-": standard error
    bool json = false;
    Command command = Command::List;
    std::string device = "0";  // a list index or a device path
    int pageControl = 0;
    std::vector<FeatureChange> changes;
    bool dryRun = false;
    bool noSave = false;
    bool force = false;
    std::string file;  // the backup file of `backup` and `restore`
};

struct ParsedCommandLine {
    std::optional<Invocation> invocation;  // none: the run ends with `exitCode`
    int exitCode = 0;
};

// Parses the command line. Help and version are printed on `out` (exit code
// 0); errors on `err` (exit code 2), and as a JSON document on `out` when
// --json was given.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

const char* CommandName(Command command);

}  // namespace qx::cli

#pragma once
// The command line: global options, the command and its arguments.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/bridge/features.h"
#include "cli/command_line/override_checks.h"

namespace qx::cli {

enum class Command { List, Status, Get, Info, Set, Backup, Restore, Reset, PutBack, Reconnect, Features };

struct Invocation {
    bool simulate = false;
    std::string scenarioFile;  // empty: the built-in demo PC
    std::string stateFile;     // empty: the simulated bridges start as the scenario says
    std::string traceFile;     // empty: no trace; "-": standard error
    bool traceDurations = false;  // each trace line ends in the command's duration
    bool json = false;
    bool verbose = false;  // every command and the data it moved, on standard error
    bool quiet = false;    // nothing but errors on standard error (and the JSON document with --json)
    bool hex = false;      // status and info: the mode data as read, with offsets
    Command command = Command::List;
    // A list index, device path, instance ID or serial; none: the one device listed.
    std::optional<std::string> device;
    int pageControl = 0;         // status only: set always builds on the current values
    bool all = false;            // status: every bridge once, read only
    bool prepareFlash = false;   // status: run the window's whole selection, flash preparation included
    std::vector<FeatureChange> changes;
    std::vector<const Feature*> queried;  // get: the features asked for, in the order given
    bool dryRun = false;
    bool noSave = false;
    // set, restore, reset: reset the bridge's USB port after the saved write,
    // as reconnect does.
    bool reconnect = false;
    // reconnect (and --reconnect): how long to wait for the bridge to come
    // back after its port reset.
    unsigned waitSeconds = 30;
    std::set<Check> forced;  // the checks passed over, by --force (all of the command's) or one by one
    std::string file;    // the backup file of `backup` and `restore`
    // Where records of a flash left released are kept (protection_record.h);
    // set by the run from its backend, not by an option. Empty: none kept.
    std::string recordDirectory;
    // set, restore, reset, put-back: the record of a released flash to put
    // back in place of the bridge's own (a bridge moved to another port);
    // empty: the bridge's own.
    std::string applyRecord;
    // restore: FILE's text, read (and checked) before anything was sent; none: not read yet
    std::optional<std::string> fileText;

    [[nodiscard]] bool Forces(Check check) const { return forced.count(check) > 0; }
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

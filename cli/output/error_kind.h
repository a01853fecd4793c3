#pragma once
// What kind of failure ended a run, as a stable word in the JSON output, so
// a script can tell apart what one exit status covers (an ambiguous DEVICE
// and a refused write both exit with 2).

#include "cli/output/exit_status.h"

namespace qx::cli {

enum class ErrorKind {
    Usage,                // a bad option, argument, scenario, state or trace file
    BadFile,              // a backup file that is missing, unreadable or malformed
    BadScenario,          // a scenario file that is missing, unreadable or malformed
    BadStateFile,         // a state file that cannot be read, parsed or written where it is
    FileExists,           // a FILE that exists, without --force
    AmbiguousDevice,      // DEVICE left out or fitting several devices
    NoDevice,             // no such device, or none found
    RefusedUnidentified,  // a write to a chip not identified, without --force
    RefusedUnchangeable,  // a feature the firmware does not let change, without --force
    RefusedOtherDevice,   // a backup made from another device, without --force
    StateBusy,            // another run kept the state file locked, or its lock could not be taken
    RefusedOutOfReach,    // a change that would leave the bridge unreachable, without --force
    RefusedIndex,         // a write by index while discovery left a candidate out
    RefusedInUse,         // a port reset of a bridge whose disk or a partition is in use
    NotOpened,            // the device could not be opened
    WrongDevice,          // the path no longer leads to the device found there
    Skipped,              // not sent: the device timed out twice in a row earlier in the run
    TimedOut,             // a command timed out
    FlashUnprotected,     // the flash's protection could not be put back
    ProtectionRecord,     // a record of a released flash could not be written, read or believed, or is another flash's
    DeviceFailed,         // any other device failure, or a check of what was read or written
    Interrupted,          // a signal or console event stopped the run (exit status 128 + the signal)
};

// "usage", "refused_unidentified", ... as docs/cli.md lists them.
const char* ErrorKindName(ErrorKind kind);

// The exit status a failure of `kind` ends the run with.
ExitStatus StatusOf(ErrorKind kind);

// The kind a failure reported only by its exit status is taken for.
ErrorKind ErrorKindOf(ExitStatus status);

}  // namespace qx::cli

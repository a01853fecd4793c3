#pragma once
// The checks a write (or a backup) passes over only when asked, each by an
// option of its own; --force passes over every check of its command.

namespace qx::cli {

enum class Check {
    Unidentified,   // a write to a device whose chip was not identified
    Unchangeable,   // a feature the firmware marks unchangeable
    OutOfReach,     // a write that leaves the bridge unreachable after its next plug-in
    OtherDevice,    // restore: a backup made from another device
    UncheckedMask,  // a changeable mask that cannot be read, or is no well-formed page
    ExistingFile,   // backup: a FILE that exists
};

// The option that passes over `check` alone ("--force" for the one check of backup).
const char* CheckOption(Check check);
// Its stable word in JSON ("out_of_reach").
const char* CheckWord(Check check);
// What passing it over does, for --help.
const char* CheckHelp(Check check);

}  // namespace qx::cli

/*
 * Gives each check its three fixed texts: an option name, a JSON word and a help sentence. Every
 * function is a switch that names all enumerators and has no default, so a compiler that warns
 * about unhandled enumerators points at each place a new check still needs a text. The results are
 * string literals, valid for the whole run and never to be freed.
 */
#include "cli/command_line/override_checks.h"

namespace qx::cli {

const char* CheckOption(Check check) {
    switch (check) {
        case Check::Unidentified: return "--force-unidentified";
        case Check::Unchangeable: return "--force-unchangeable";
        case Check::OutOfReach: return "--force-out-of-reach";
        case Check::OtherDevice: return "--force-other-device";
        case Check::UncheckedMask: return "--force-unchecked-mask";
        case Check::ExistingFile: return "--force";
    }
    // Reached only by a value outside the enum.
    return "";
}

// Not derivable from the option: ExistingFile is "file_exists" here but "--force" above, so a new
// check needs both spelled out.
const char* CheckWord(Check check) {
    switch (check) {
        case Check::Unidentified: return "unidentified";
        case Check::Unchangeable: return "unchangeable";
        case Check::OutOfReach: return "out_of_reach";
        case Check::OtherDevice: return "other_device";
        case Check::UncheckedMask: return "unchecked_mask";
        case Check::ExistingFile: return "file_exists";
    }
    return "";
}

const char* CheckHelp(Check check) {
    switch (check) {
        case Check::Unidentified: return "write to a device whose chip was not identified";
        case Check::Unchangeable:
            return "write features the firmware marks as unchangeable (the bridge may still refuse them)";
        case Check::OutOfReach:
            return "write a change that leaves off, in the current or the saved page, the virtual CD-ROM through "
                   "which alone a bridge of any chip but 26 is found";
        case Check::OtherDevice: return "restore a backup made from another device";
        case Check::UncheckedMask:
            return "write without checking which features the firmware lets change when that page cannot be read "
                   "or is malformed";
        case Check::ExistingFile: return "replace an existing FILE";
    }
    return "";
}

}  // namespace qx::cli

/*
 * Maps error kinds to their JSON words and to exit statuses, and an exit status back to a kind.
 * The switches have no default, so a compiler that checks enum switches can point out a new
 * enumerator that was not added here.
 */
#include "cli/output/error_kind.h"

namespace qx::cli {

const char* ErrorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Usage: return "usage";
        case ErrorKind::BadFile: return "bad_file";
        case ErrorKind::BadScenario: return "bad_scenario";
        case ErrorKind::BadStateFile: return "bad_state_file";
        case ErrorKind::FileExists: return "file_exists";
        case ErrorKind::AmbiguousDevice: return "ambiguous_device";
        case ErrorKind::NoDevice: return "no_device";
        case ErrorKind::RefusedUnidentified: return "refused_unidentified";
        case ErrorKind::RefusedUnchangeable: return "refused_unchangeable";
        case ErrorKind::RefusedOtherDevice: return "refused_other_device";
        case ErrorKind::StateBusy: return "state_busy";
        case ErrorKind::RefusedOutOfReach: return "refused_out_of_reach";
        case ErrorKind::RefusedIndex: return "refused_index";
        case ErrorKind::RefusedInUse: return "refused_in_use";
        case ErrorKind::NotOpened: return "not_opened";
        case ErrorKind::WrongDevice: return "wrong_device";
        case ErrorKind::Skipped: return "skipped";
        case ErrorKind::TimedOut: return "timed_out";
        case ErrorKind::FlashUnprotected: return "flash_unprotected";
        case ErrorKind::ProtectionRecord: return "protection_record";
        case ErrorKind::DeviceFailed: return "device_failed";
        case ErrorKind::Interrupted: return "interrupted";
    }
    return "";
}

// Many kinds share one status, which is why the kind is reported beside it. A request turned down
// before its write, such as RefusedInUse, gives 2, while a busy state file gives 1 like a device
// failure.
ExitStatus StatusOf(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Usage:
        case ErrorKind::BadFile:
        case ErrorKind::BadScenario:
        case ErrorKind::BadStateFile:
        case ErrorKind::FileExists:
        case ErrorKind::AmbiguousDevice:
        case ErrorKind::RefusedUnidentified:
        case ErrorKind::RefusedUnchangeable:
        case ErrorKind::RefusedOtherDevice:
        case ErrorKind::RefusedOutOfReach:
        case ErrorKind::RefusedIndex:
        case ErrorKind::RefusedInUse: return ExitStatus::Usage;
        case ErrorKind::NoDevice: return ExitStatus::NoDevice;
        case ErrorKind::StateBusy:
        case ErrorKind::NotOpened:
        case ErrorKind::WrongDevice:
        case ErrorKind::Skipped:
        case ErrorKind::TimedOut:
        case ErrorKind::FlashUnprotected:
        case ErrorKind::ProtectionRecord:
        case ErrorKind::Interrupted:
        case ErrorKind::DeviceFailed: break;
    }
    // Serves the kinds that break above, and also a value outside the enumerators, so an unknown
    // kind cannot pass for success.
    return ExitStatus::DeviceFailed;
}

// Not a full inverse of StatusOf: RefusedInUse becomes status 2, and 2 comes back as Usage. The
// status itself survives the round trip for 1, 2 and 3.
ErrorKind ErrorKindOf(ExitStatus status) {
    switch (status) {
        case ExitStatus::Usage: return ErrorKind::Usage;
        case ExitStatus::NoDevice: return ErrorKind::NoDevice;
        // Done names no failure; a caller that reports one with it gets DeviceFailed, and so exit
        // status 1.
        case ExitStatus::Done:
        case ExitStatus::DeviceFailed: break;
    }
    return ErrorKind::DeviceFailed;
}

}  // namespace qx::cli

#include "cli/commands.h"
#include "cli/unexamined.h"

namespace qx::cli {

ExitStatus RunCommand(DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch) {
    devices.NoteUnexamined(Unexamined(devices, watch));
    switch (invocation.command) {
        case Command::List: return RunList(devices, report);
        case Command::Status: return RunStatus(devices, invocation, report, watch);
        case Command::Info: return RunInfo(devices, invocation, report, watch);
        case Command::Backup: return RunBackup(devices, invocation, report, watch);
        case Command::Restore: return RunRestore(devices, invocation, report, watch);
        case Command::Reset: return RunReset(devices, invocation, report, watch);
        case Command::Set: return RunSet(devices, invocation, report, watch);
        case Command::Features: return RunFeatures(report);
    }
    return ExitStatus::Usage;
}

}  // namespace qx::cli

#include "cli/commands.h"

namespace qx::cli {

ExitStatus RunCommand(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch) {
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

#include "cli/commands/commands.h"
#include "cli/steps/unexamined.h"

namespace qx::cli {

ExitStatus RunCommand(DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch,
                      PortSystem* ports) {
    devices.NoteUnexamined(Unexamined(devices, watch), watch);
    // A run on the whole list names what it left out, whatever it goes on to
    // do: an index means what it means only beside them. (list and status
    // --all name them in their own output.)
    const bool namesItsOwn = invocation.command == Command::List || (invocation.command == Command::Status && invocation.all);
    if (devices.WholeList() && !devices.UnexaminedCandidates().empty() && !namesItsOwn) {
        ReportUnexamined(devices, report);
    }
    switch (invocation.command) {
        case Command::List: return RunList(devices, report);
        case Command::Status: return RunStatus(devices, invocation, report, watch);
        case Command::Get: return RunGet(devices, invocation, report, watch);
        case Command::Info: return RunInfo(devices, invocation, report, watch);
        case Command::Backup: return RunBackup(devices, invocation, report, watch);
        case Command::Restore: return RunRestore(devices, invocation, report, watch, ports);
        case Command::Reset: return RunReset(devices, invocation, report, watch, ports);
        case Command::Set: return RunSet(devices, invocation, report, watch, ports);
        case Command::PutBack: return RunPutBack(devices, invocation, report, watch);
        case Command::Reconnect: return RunReconnect(devices, invocation, ports, report, watch);
        case Command::Features: return RunFeatures(report);
    }
    return ExitStatus::Usage;
}

}  // namespace qx::cli

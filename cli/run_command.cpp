#include "cli/commands.h"

namespace qx::cli {

ExitStatus RunCommand(const DeviceTable& devices, const Invocation& invocation, Report& report) {
    switch (invocation.command) {
        case Command::List: return RunList(devices, report);
        case Command::Status: return RunStatus(devices, invocation, report);
        case Command::Set: return RunSet(devices, invocation, report);
    }
    return ExitStatus::Usage;
}

}  // namespace qx::cli

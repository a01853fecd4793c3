#include "cli/commands/commands.h"
#include "cli/steps/command_support.h"
#include "cli/steps/port_reconnection.h"

namespace qx::cli {

// Never part of another command unless asked for (--reconnect): a port
// reset takes the bridge's disks away from the host for a moment.
ExitStatus RunReconnect(const DeviceTable& devices, const Invocation& invocation, PortSystem* ports, Report& report,
                        FailureWatch& watch) {
    if (ports == nullptr) return RefuseReconnectHere(invocation.simulate, report);
    ExitStatus status = ExitStatus::Done;
    const std::optional<int> index = ChooseAndShowDevice(devices, invocation.device, report, status);
    if (!index) return status;
    if (const auto refused = RefuseReconnect(devices, *index, ports, invocation.simulate, report)) return *refused;
    return ReconnectBridge(devices, *index, invocation.waitSeconds, *ports, report, watch);
}

}  // namespace qx::cli

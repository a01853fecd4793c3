/*
 * Applies the requested feature changes to one chosen bridge. The device is chosen and its chip
 * identified, the requested changes become one flag change, and the shared write step applies it.
 * A failed choice or a refusal returns before that write is reached.
 */
#include "cli/steps/command_support.h"
#include "cli/commands/commands.h"
#include "cli/steps/feature_write.h"
#include "cli/steps/reconnect_after_write.h"
#include "cli/steps/write_in_use.h"
#include "cli/bridge/features.h"

namespace qx::cli {

ExitStatus RunSet(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch,
                  PortSystem* ports) {
    StartWriteReport(invocation, report);
    if (const auto refused = RefuseIndexWhileUnexamined(devices, invocation.device, report)) return *refused;
    ExitStatus status = ExitStatus::Done;
    const std::optional<ChosenBridge> chosen = ChooseAndIdentify(devices, invocation.device, report, watch, status);
    if (!chosen) return status;
    if (const auto refused = RefuseReconnectBeforeWrite(devices, chosen->index, invocation, ports, report)) return *refused;
    status = WriteFeatureChange(devices.Entry(chosen->index), devices.Listed(chosen->index), chosen->chip,
                                FlagChangeOf(invocation.changes),
                                InUseBeforeWrite(devices.Listed(chosen->index), invocation, ports), invocation, report,
                                watch);
    // The write's status goes in and the returned one ends the run, so a failed write passes
    // through this step as well.
    return ReconnectAfterWrite(status, devices, chosen->index, invocation, ports, report, watch);
}

}  // namespace qx::cli

#include "cli/steps/command_support.h"
#include "cli/commands/commands.h"
#include "cli/steps/feature_write.h"
#include "cli/bridge/features.h"

namespace qx::cli {

ExitStatus RunSet(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch) {
    StartWriteReport(invocation, report);
    if (const auto refused = RefuseIndexWhileUnexamined(devices, invocation.device, report)) return *refused;
    ExitStatus status = ExitStatus::Done;
    const std::optional<ChosenBridge> chosen = ChooseAndIdentify(devices, invocation.device, report, watch, status);
    if (!chosen) return status;
    return WriteFeatureChange(devices.Entry(chosen->index), devices.Listed(chosen->index), chosen->chip, FlagChangeOf(invocation.changes),
                              devices.Listed(chosen->index).inUse, invocation, report, watch);
}

}  // namespace qx::cli

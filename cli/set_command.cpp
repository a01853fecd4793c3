#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/feature_write.h"
#include "cli/features.h"

namespace qx::cli {

ExitStatus RunSet(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch) {
    ExitStatus status = ExitStatus::Done;
    const device::TDeviceEntry* chosen = ChooseAndShowDevice(devices, invocation.device, report, status);
    if (chosen == nullptr) return status;
    const device::TDeviceEntry& entry = *chosen;
    const std::optional<ident::TChipCode> chip = IdentifyAndShowChip(entry, watch, report, status);
    if (!chip) return status;
    return WriteFeatureChange(entry, *chip, FlagChangeOf(invocation.changes), invocation, report, watch);
}

}  // namespace qx::cli

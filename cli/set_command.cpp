/*
 * Applies the flag changes asked for to one device. The device is chosen and shown and its chip
 * identified before the write; a step that yields nothing ends the run with the status it set. The
 * device's in-use reasons go along to the write.
 */
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/feature_write.h"
#include "cli/features.h"

namespace qx::cli {

ExitStatus RunSet(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch) {
    ExitStatus status = ExitStatus::Done;
    const std::optional<int> index = ChooseListedDevice(devices, invocation.device, report, status);
    if (!index) return status;
    ShowDevice(devices, *index, report);
    const device::TDeviceEntry& entry = devices.Entry(*index);
    const std::optional<ident::TChipCode> chip = IdentifyAndShowChip(entry, watch, report, status);
    if (!chip) return status;
    return WriteFeatureChange(entry, *chip, FlagChangeOf(invocation.changes), devices.Listed(*index).inUse, invocation,
                              report, watch);
}

}  // namespace qx::cli

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/feature_write.h"
#include "cli/features.h"

namespace qx::cli {

ExitStatus RunSet(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch) {
    ExitStatus status = ExitStatus::Done;
    const std::optional<int> index = ChooseListedDevice(devices, invocation.device, report, status);
    if (!index) return status;
    const discovery::TDeviceEntry& entry = devices.Entry(*index);
    ShowDevice(devices, *index, report);
    const ident::TChipCode chip = ident::IdentifyChip(entry);
    report.Line("chip: " + std::to_string(chip));
    report.Document()["chip_code"] = chip;
    return WriteFeatureChange(entry, chip, FlagChangeOf(invocation.changes), invocation, report, watch);
}

}  // namespace qx::cli

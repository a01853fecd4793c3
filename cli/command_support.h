#pragma once
// What `status` and `set` share: finding the device asked for and showing a
// device, its chip and its features.

#include <optional>

#include "cli/device_table.h"
#include "cli/exit_status.h"
#include "cli/report.h"
#include "cli/selection.h"

namespace qx::cli {

// The index of the device asked for; none after reporting exit status 3.
std::optional<int> FindDevice(const DeviceTable& devices, const std::string& device, Report& report,
                              ExitStatus& status);

// "device: N <list line>" and "path: <path>".
void ShowDevice(const DeviceTable& devices, int index, Report& report);

// The lines "chip: N", "flags: 0xNN" and one "<feature>: on|off" per feature.
void ShowStatus(ident::TChipCode chip, config::TFeatureFlags flags, Report& report);

// "0xNN"
std::string FlagByteText(config::TFeatureFlags flags);

}  // namespace qx::cli

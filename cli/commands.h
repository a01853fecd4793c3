#pragma once
// The three commands, each on the devices of one discovery run.

#include "cli/device_table.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/report.h"

namespace qx::cli {

ExitStatus RunList(const DeviceTable& devices, Report& report);
ExitStatus RunStatus(const DeviceTable& devices, const Invocation& invocation, Report& report);
ExitStatus RunSet(const DeviceTable& devices, const Invocation& invocation, Report& report);
// The command the invocation names.
ExitStatus RunCommand(const DeviceTable& devices, const Invocation& invocation, Report& report);

}  // namespace qx::cli

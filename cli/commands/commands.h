#pragma once
// The commands, each on the devices of one discovery run. `watch` is the
// channel every command passes, which tells why one failed.

#include "cli/output/command_failure.h"
#include "cli/bridge/device_table.h"
#include "cli/output/exit_status.h"
#include "cli/command_line/options.h"
#include "cli/output/report.h"
#include "cli/steps/port_reconnection.h"

namespace qx::cli {

ExitStatus RunList(const DeviceTable& devices, Report& report);
ExitStatus RunStatus(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch);
// A query for scripts: the values of the features asked for, alone.
ExitStatus RunGet(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch);
// set, restore and reset reset the bridge's port through `ports` after the
// write when --reconnect asks (null: this system resets none).
ExitStatus RunSet(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch,
                 PortSystem* ports);
ExitStatus RunInfo(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch);
ExitStatus RunBackup(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch);
ExitStatus RunRestore(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch,
                 PortSystem* ports);
ExitStatus RunReset(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch,
                 PortSystem* ports);
ExitStatus RunPutBack(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch);
// Resets the bridge's USB port through `ports` (null: this system resets none).
ExitStatus RunReconnect(const DeviceTable& devices, const Invocation& invocation, PortSystem* ports, Report& report,
                        FailureWatch& watch);
// Needs no device: what each feature does and what a change of it needs.
ExitStatus RunFeatures(Report& report);
// The command the invocation names, told first which candidates discovery
// could not examine. `ports` resets a bridge's USB port (null: none here).
ExitStatus RunCommand(DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch,
                      PortSystem* ports = nullptr);

}  // namespace qx::cli

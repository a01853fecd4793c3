#pragma once
// set, restore and reset with --reconnect: the port reset's refusals are met
// before anything is written, and the reset follows only a write whose saved
// page holds what was written, since the bridge starts again from that page.

#include <optional>

#include "cli/bridge/device_table.h"
#include "cli/command_line/options.h"
#include "cli/output/command_failure.h"
#include "cli/output/exit_status.h"
#include "cli/output/report.h"
#include "cli/steps/port_reconnection.h"

namespace qx::cli {

// Before the write to the bridge listed at `index`: the refusal the reset
// would meet (also in a dry run, which meets what the run would). None when
// it would go, or when no reset was asked for.
std::optional<ExitStatus> RefuseReconnectBeforeWrite(const DeviceTable& devices, int index,
                                                     const Invocation& invocation, PortSystem* ports, Report& report);

// After the write, which ended with `written`: the port reset and its report
// (under "reconnect"), as reconnect makes them, once the write succeeded and
// its saved page was confirmed; a dry run says what it would reset. Returns
// the reset's status, or `written` when no reset was asked for or the write
// failed.
ExitStatus ReconnectAfterWrite(ExitStatus written, const DeviceTable& devices, int index, const Invocation& invocation,
                               PortSystem* ports, Report& report, FailureWatch& watch);

}  // namespace qx::cli

#pragma once
// The candidates discovery could not examine: a path that did not open, that
// timed out or that the system refused before the device could answer. The
// list leaves them out, as the window's does; the tool names them, so that a
// script never takes a bridge it could not reach for one that is not there.

#include <optional>
#include <vector>

#include "cli/output/command_failure.h"
#include "cli/bridge/device_table.h"
#include "cli/output/exit_status.h"
#include "cli/output/report.h"

namespace qx::cli {

// The unanswered failures `watch` noted on paths that `devices` does not list,
// one per path, in the order met.
std::vector<CommandFailure> Unexamined(const DeviceTable& devices, const FailureWatch& watch);

// Names each of the table's candidates left out on standard error as "not
// examined: <path>: <words>" and puts them into the document as `unavailable`
// (an empty array when none), each with the index it holds in the list.
void ReportUnexamined(const DeviceTable& devices, Report& report);

// The list line of candidate `k` of the table's UnexaminedCandidates:
// "not examined: <path>: <words>".
std::string UnexaminedLine(const DeviceTable& devices, std::size_t k);

// The run's end when a name found nothing listed but such a candidate: the
// first one's failure ("could not open <path>: ...", exit status 1). None
// when there is none.
std::optional<ExitStatus> FailUnexamined(const std::vector<CommandFailure>& unexamined, Report& report);

}  // namespace qx::cli

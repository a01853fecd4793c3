#pragma once
// What set, restore and reset share once the device and the wanted feature
// bits are known: the firmware's changeable mask is checked before anything
// is written, features already as wanted are reported as unchanged, nothing
// is written when nothing would change, the flash of the chips that need it
// is prepared, and the page is written carefully and checked.

#include "cli/output/command_failure.h"
#include "cli/bridge/device_table.h"
#include "cli/output/exit_status.h"
#include "cli/command_line/options.h"
#include "cli/output/report.h"
#include "ident/chip_identification.h"
#include "selection/page_write.h"

namespace qx::cli {

// Writes `change` to the device of `entry` (listed as `listed`, whose
// instance ID and USB port name its flash's record), whose chip
// identification gave `chipCode`. A record an interrupted run left (or the
// one --apply-record names) is put back first, once the flash is identified
// as the one it names. `invocation` gives --dry-run, --no-save and --force (which
// writes features the firmware marks as unchangeable, and to a chip not
// identified). Failures are reported with the command that failed in words.
// A device in use (`inUse`: the reasons, empty when it is not) is written
// all the same, as the user asked, after a warning that names the reasons.
ExitStatus WriteFeatureChange(const device::TDeviceEntry& entry, const ListedDevice& listed, ident::TChipCode chipCode,
                              selection::TFlagChange change, const std::vector<std::string>& inUse,
                              const Invocation& invocation, Report& report, FailureWatch& watch);

// Discovery finds a disk as a bridge only when its chip is the target chip;
// a bridge of any other chip is found through its virtual CD-ROM alone. What
// the bridge presents after its next plug-in is its saved page, so a write
// takes such a bridge out of the tool's and the window's reach when it turns
// the current CD-ROM off (`before` to `after`), or when it writes the page
// with the save-pages bit (`saves`) and `after` has the CD-ROM off, whatever
// feature was named: the save carries every current value with it. A saved
// page read before the write (`savedBefore`) that has the CD-ROM off already
// loses nothing more by the save; one not known may have it on.
bool LeavesOutOfReach(ident::TChipCode chipCode, config::TFeatureFlags before, config::TFeatureFlags after, bool saves,
                      std::optional<config::TFeatureFlags> savedBefore);

// Such a write, before anything is written: refused unless the invocation
// passes over the check, and then told as forced. None when it goes on.
std::optional<ExitStatus> CheckOutOfReach(ident::TChipCode chipCode, config::TFeatureFlags before,
                                          config::TFeatureFlags after, bool saves,
                                          std::optional<config::TFeatureFlags> savedBefore,
                                          const Invocation& invocation, Report& report);

// At the start of set, restore and reset: the document lists the checks
// passed over (none yet), and a run that is to write tells the warnings
// before its write also when quiet.
void StartWriteReport(const Invocation& invocation, Report& report);

// Tells that `check` was passed over: `finding` is what the check found.
void ReportForced(Check check, const std::string& finding, const Invocation& invocation, Report& report);

// What ends a refusal that `check` passes over: the option that writes all the same.
std::string WritesAllTheSame(Check check);

// The feature bits that make the page hold `wanted`'s features.
selection::TFlagChange ChangeTo(config::TFeatureFlags wanted);

}  // namespace qx::cli

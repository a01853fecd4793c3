#pragma once
// What the commands on one device share: finding the device the user named
// and showing a device, its chip, its flash preparation and its features.

#include <optional>
#include <string>

#include "cli/output/command_failure.h"
#include "cli/bridge/device_table.h"
#include "cli/output/exit_status.h"
#include "cli/output/report.h"
#include "selection/select_device.h"

namespace qx::cli {

// The reasons a device is in use as one line's text: "sdb1 mounted at
// /media/data; sdb2 held by dm-0".
std::string InUseText(const std::vector<std::string>& reasons);

// The index of the device `name` means (none: the one device listed), shown
// as "device: N <list line>", "path: <path>" and, for a device in use,
// "in use: <reasons>". None after reporting why, with `status` set: NoDevice
// when nothing is listed or nothing has that name, Usage (with the
// candidates' list lines) when several devices fit.
std::optional<int> ChooseAndShowDevice(const DeviceTable& devices, const std::optional<std::string>& name,
                                       Report& report, ExitStatus& status);

// A write names its device by index (or by no name at all) while discovery
// left candidates out: the index may not be the bridge the user read it
// from, so the write is refused (exit status 2), naming the serial (or,
// without one, the path) to use instead. None when the write may go on.
std::optional<ExitStatus> RefuseIndexWhileUnexamined(const DeviceTable& devices, const std::optional<std::string>& name,
                                                     Report& report);

// Shows the device at `index` as ChooseAndShowDevice does.
void ShowDevice(const DeviceTable& devices, int index, Report& report);

// Reports a step that failed with the command that failed in words, also in
// the JSON document: "<what>: <how the command failed><after>".
// Exit status 1, of the kind the command's failure is.
ExitStatus FailCommand(const std::string& what, const FailureWatch& watch, const std::string& after, Report& report);
ExitStatus FailCommand(const std::string& what, const std::optional<CommandFailure>& failure, const std::string& after,
                       Report& report);
// As above, of `kind` whatever the command's failure was.
ExitStatus FailCommand(ErrorKind kind, const std::string& what, const std::optional<CommandFailure>& failure,
                       const std::string& after, Report& report);

// A device whose path could not be opened is reported as that, not as a
// device without a chip code: "could not open <path>: <the system's words>",
// exit status 1. None when `failure` is no such one.
std::optional<ExitStatus> FailIfNotOpened(const std::optional<CommandFailure>& failure, Report& report);

// Identifies the chip of `entry` and shows "chip: N"; none, with `status`
// set, after FailIfNotOpened reported a device that could not be opened.
std::optional<ident::TChipCode> IdentifyAndShowChip(const device::TDeviceEntry& entry, FailureWatch& watch,
                                                    Report& report, ExitStatus& status);

// What a command that writes starts with: the device DEVICE names, shown, and
// its chip identified and shown. None, with `status` set, when no device is
// chosen or it could not be opened.
struct ChosenBridge {
    int index;
    ident::TChipCode chip;
};
std::optional<ChosenBridge> ChooseAndIdentify(const DeviceTable& devices, const std::optional<std::string>& name,
                                              Report& report, FailureWatch& watch, ExitStatus& status);

// "26 (k753)": the code, and the chip's name where the table has one.
std::string ChipCodeText(ident::TChipCode chip);
// The chip's name, or null where the table names none.
nlohmann::json ChipNameJson(ident::TChipCode chip);
// "chip: 26 (k753)", and `chip_code` and `chip_name` in the document.
void ShowChip(ident::TChipCode chip, Report& report);

// The chip as ShowChip shows it, then what the selection did about the flash: a line per step's
// outcome when the preparation ran, one line with `skipReason` when it was
// left out.
void ShowChipAndFlash(const selection::TSelection& selection, const char* skipReason, Report& report);
// The flash lines of ShowChipAndFlash, for a preparation that ran, or one
// left out for `reason`.
void ShowFlashPreparation(const ident::TFlashPreparation& flash, Report& report);
void ShowFlashSkipped(const char* reason, Report& report);

// "flags: 0xNN" and one "<feature>: on|off" per feature.
void ShowFlags(config::TFeatureFlags flags, Report& report);

// The page read with `pageControl`, labelled ("page: changeable values"):
// the changeable mask as "<feature>: can change: yes|no" (JSON
// "changeable"), the other page controls as ShowFlags shows them.
void ShowPageValues(config::TFeatureFlags flags, std::int32_t pageControl, Report& report);

// "0xNN"
std::string FlagByteText(config::TFeatureFlags flags);

}  // namespace qx::cli

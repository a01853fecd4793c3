/*
 * Holds the steps that commands share between discovery and their own work: settling on one
 * device, then reporting it, its chip, its flash preparation and its feature flags. The reporting
 * steps write to two places, text lines for people and fields of the report's JSON document for
 * scripts, and the two do not always carry the same detail. Choosing a device reports its own
 * failures and sets the exit status, so a caller that gets no device has only to end with that
 * status.
 */
#include "cli/command_support.h"

#include "cli/device_description.h"
#include "cli/features.h"
#include "discovery/device_choice.h"
#include "discovery/device_list_line.h"
#include "platform/hex_text.h"

namespace qx::cli {
namespace {

using discovery::TDeviceChoice;

// Each candidate by its index and list line; after a discovery of the named
// devices alone, where no index is known, by its list line and path.
std::string CandidateList(const DeviceTable& devices, const std::vector<int>& candidates) {
    // Each entry starts with a line break and two spaces, so the list can follow directly after
    // the colon of a message. Device 2 of a whole list becomes "2" and its list line.
    std::string list;
    for (int index : candidates) {
        list += "\n  " + (devices.WholeList() ? std::to_string(index) + " " + devices.Listed(index).line
                                              : devices.Listed(index).line + " " +
                                                    device::FieldText(devices.Entry(index).DevicePath));
    }
    return list;
}

// Filled in index order, so position i holds the volumes of device i, parallel to the entries
// handed to ChooseDevice.
std::vector<std::vector<std::string>> VolumeNames(const DeviceTable& devices) {
    std::vector<std::vector<std::string>> volumes;
    for (int index = 0; index < devices.Count(); ++index) volumes.push_back(devices.Listed(index).volumes);
    return volumes;
}

// `accepted` counts only for something sent; otherwise a step that never ran would read as
// "refused".
const char* Outcome(bool sent, bool accepted) { return !sent ? "not_sent" : accepted ? "accepted" : "refused"; }

// Every step's outcome as the bridge answered it.
void ShowFlashSteps(const ident::TFlashPreparation& flash, Report& report) {
    // A type of -1 stands for none identified; the JSON then carries null, so that scripts never
    // meet -1 as a type.
    const bool identified = flash.FlashType != -1;
    report.Line("flash type: " + (identified ? std::to_string(flash.FlashType) : std::string("not identified")));
    report.Line(std::string("flash opcodes: ") +
                (!flash.OpcodesSent       ? "not sent (no probe matched)"
                 : flash.OpcodesAccepted ? "handed to the bridge"
                                         : "refused by the bridge"));
    // The order of the tests matters, since each flag is looked at only after the one before it
    // has passed. With the ID read, a release needed and Released false, the result is "failed";
    // without the ID read it is "unknown", whatever the other two say.
    const char* protection = !flash.JedecIdRead     ? "unknown"
                             : !flash.ReleaseNeeded ? "not_needed"
                             : flash.Released       ? "released"
                                                    : "failed";
    report.Line(std::string("flash protection: ") +
                (!flash.JedecIdRead     ? "not released (the JEDEC ID read failed)"
                 : !flash.ReleaseNeeded ? "none to release"
                 : flash.Released       ? "released"
                                        : "release failed"));
    // The text leaves this line out when no parameter was needed, while the JSON below still has
    // the field, as "not_sent".
    if (flash.ParameterNeeded) {
        report.Line(std::string("flash parameter: ") +
                    (flash.ParameterAccepted ? "handed to the bridge" : "refused by the bridge"));
    }
    report.Document()["flash"] = {
        {"flash_type", identified ? nlohmann::json(flash.FlashType) : nlohmann::json(nullptr)},
        {"opcodes", Outcome(flash.OpcodesSent, flash.OpcodesAccepted)},
        {"protection", protection},
        {"parameter", Outcome(flash.ParameterNeeded, flash.ParameterAccepted)},
    };
}

}  // namespace

// Sets `status` only when it returns no index; on success the caller's value stays as it was.
std::optional<int> ChooseListedDevice(const DeviceTable& devices, const std::optional<std::string>& name,
                                      Report& report, ExitStatus& status) {
    const TDeviceChoice choice =
        discovery::ChooseDevice(devices.Entries(), devices.Count(), name, VolumeNames(devices));
    // Has to come before the switch: after a discovery of the named devices alone, an empty table
    // and an unmatched name mean the same to the user, and a range of list indexes would mislead.
    if (!devices.WholeList() && (choice.Result == TDeviceChoice::Outcome::NoDevices ||
                                 choice.Result == TDeviceChoice::Outcome::NotFound)) {
        status = report.Fail(ExitStatus::NoDevice, "no device \"" + name.value_or("") +
                                                       "\" behind a bridge of the family: `list` shows the devices");
        return std::nullopt;
    }
    switch (choice.Result) {
        case TDeviceChoice::Outcome::Chosen: return choice.Index;
        case TDeviceChoice::Outcome::NoDevices:
            status = report.Fail(ExitStatus::NoDevice, std::string("no device found (") + discovery::NoDeviceLine + ")");
            break;
        case TDeviceChoice::Outcome::NotFound:
            // With three devices listed the range reads "0 to 2". Reading `*name` relies on
            // NotFound arising only when a name was given.
            status = report.Fail(ExitStatus::NoDevice, "no device \"" + *name + "\": `list` shows devices 0 to " +
                                                           std::to_string(devices.Count() - 1));
            break;
        case TDeviceChoice::Outcome::Ambiguous: {
            // A usage error, not a missing device: devices were found, but the command line does
            // not single one out.
            status = report.Fail(ExitStatus::Usage,
                                 (name ? "\"" + *name + "\" fits several devices"
                                       : std::string("several devices are listed, so DEVICE must name one")) +
                                     (devices.WholeList()
                                          ? "; name it by index, path, instance ID or serial:"
                                          : "; name it by path (an index probes every device):") +
                                     CandidateList(devices, choice.Candidates));
            // Paths are given in both cases; indexes only for a whole list, because a position in
            // a partial table is not the index `list` would show.
            nlohmann::json paths = nlohmann::json::array();
            for (int index : choice.Candidates) paths.push_back(device::FieldText(devices.Entry(index).DevicePath));
            report.Document()["candidate_paths"] = paths;
            if (devices.WholeList()) report.Document()["candidates"] = choice.Candidates;
            break;
        }
    }
    return std::nullopt;
}

void ShowDevice(const DeviceTable& devices, int index, Report& report) {
    const device::TDeviceEntry& entry = devices.Entry(index);
    report.Line("device: " + (devices.WholeList() ? std::to_string(index) + " " : std::string()) +
                devices.Listed(index).line);
    report.Line(std::string("path: ") + entry.DevicePath);
    report.Document()["device"] = EntryJson(devices, index);
}

// A null result means `status` is already set and the failure reported. Otherwise the pointer
// refers to the table's entry, so the caller does not own it and must keep `devices` alive while
// using it.
const device::TDeviceEntry* ChooseAndShowDevice(const DeviceTable& devices, const std::optional<std::string>& name,
                                                   Report& report, ExitStatus& status) {
    const std::optional<int> index = ChooseListedDevice(devices, name, report, status);
    if (!index) return nullptr;
    ShowDevice(devices, *index, report);
    return &devices.Entry(*index);
}

// The message is `what`, the words for the watched failure, then `after`, joined without
// separators, so callers supply their own spacing. The JSON gets "failure" only if the watch
// recorded one.
ExitStatus FailCommand(ExitStatus status, const std::string& what, const FailureWatch& watch, const std::string& after,
                       Report& report) {
    if (watch.First()) report.Document()["failure"] = FailureJson(*watch.First());
    return report.Fail(status, what + FailureWords(watch) + after);
}

// Runs the identification itself, unlike ShowChipAndFlash, which reports the code a selection
// already holds.
ident::TChipCode IdentifyAndShowChip(const device::TDeviceEntry& entry, Report& report) {
    const ident::TChipCode chip = ident::IdentifyChip(entry);
    report.Line("chip: " + std::to_string(chip));
    report.Document()["chip_code"] = chip;
    return chip;
}

// Tells three cases apart: preparation ran, was skipped, or was not needed. The last appears in
// the JSON alone, and `skipReason` is used only for the second.
void ShowChipAndFlash(const selection::TSelection& selection, const char* skipReason, Report& report) {
    report.Line("chip: " + std::to_string(selection.ChipCode));
    report.Document()["chip_code"] = selection.ChipCode;
    if (selection.Flash) {
        ShowFlashPreparation(*selection.Flash, report);
    } else if (selection.FlashSkipped) {
        ShowFlashSkipped(skipReason, report);
    } else {
        report.Document()["flash_prepared"] = false;
        report.Document()["flash_preparation"] = "not_needed";
    }
}

// "flash_prepared" being true says that the preparation ran, not that it succeeded: refused
// opcodes still give true, and the outcomes stand under "flash".
void ShowFlashPreparation(const ident::TFlashPreparation& flash, Report& report) {
    report.Document()["flash_prepared"] = true;
    report.Document()["flash_preparation"] = "ran";
    ShowFlashSteps(flash, report);
}

void ShowFlashSkipped(const char* reason, Report& report) {
    report.Document()["flash_prepared"] = false;
    report.Document()["flash_preparation"] = "skipped";
    report.Line(std::string("flash: not prepared (") + reason + ")");
}

std::string FlagByteText(config::TFeatureFlags flags) { return "0x" + platform::HexByte(flags); }

void ShowFlags(config::TFeatureFlags flags, Report& report) {
    report.Line("flags: " + FlagByteText(flags));
    nlohmann::json features;
    for (const Feature& feature : Features) {
        // The flags are disable bits, so a set bit means off. For a feature whose disableFlag is
        // 0x02, flags of 0x06 give off and flags of 0x04 give on.
        const bool on = (flags & feature.disableFlag) == 0;
        report.Line(std::string(feature.name) + ": " + (on ? "on" : "off"));
        features[feature.jsonName] = on;
    }
    report.Document()["flags"] = flags;
    report.Document()["features"] = features;
}

}  // namespace qx::cli

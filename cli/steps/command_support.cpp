/*
 * Shared steps of the device commands: they turn a name into a device, show it, identify its chip,
 * show flash and flag values, and turn failures into exit statuses. ChooseAndIdentify strings the
 * main ones together. A choosing or identifying step that returns nullopt has put the exit status
 * in `status`, and the command must end; where an optional ExitStatus is returned, nullopt means
 * go on. Results go to Report twice, as lines to read and as JSON fields. The int passed around is
 * a position in the device table; IndexOf turns it into the index a user types.
 */
#include "cli/steps/command_support.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "cli/bridge/bridges.h"
#include "cli/bridge/device_description.h"
#include "cli/bridge/features.h"
#include "cli/files/page_backup.h"
#include "cli/output/printable_text.h"
#include "cli/steps/unexamined.h"
#include "discovery/device_choice.h"
#include "discovery/device_list_line.h"
#include "platform/hex_text.h"

namespace qx::cli {
namespace {

using discovery::TDeviceChoice;

// Each candidate by its index and list line; after a discovery of the named
// devices alone, where no index is known, by its list line and path.
std::string CandidateList(const DeviceTable& devices, const std::vector<int>& candidates) {
    std::string list;
    for (int index : candidates) {
        // With the whole list a candidate reads "3 <line>"; otherwise the index is left out and
        // the path follows the line, so that there is still a name to copy.
        list += "\n  " + (devices.WholeList()
                              ? std::to_string(devices.IndexOf(index)) + " " + PrintableText(devices.Listed(index).line)
                              : PrintableText(devices.Listed(index).line) + " " +
                                    PrintableText(device::FieldText(devices.Entry(index).DevicePath)));
    }
    return list;
}

std::string Lower(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char above 0x7F can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The names that tell the candidates apart: index and path always; the
// instance ID and the serial only when no two candidates share one (two
// bridges with the same serial).
std::string NamesThatTellApart(const DeviceTable& devices, const std::vector<int>& candidates) {
    // Returns true at the first name seen twice, compared without regard to case: "AB1" and "ab1"
    // count as shared. Empty names are skipped, so two devices without a serial do not count as
    // sharing one.
    const auto shared = [&](std::string (*nameOf)(const device::TDeviceEntry&)) {
        std::set<std::string> seen;
        for (int index : candidates) {
            const std::string name = Lower(nameOf(devices.Entry(index)));
            if (!name.empty() && !seen.insert(name).second) return true;
        }
        return false;
    };
    // Tested before the serial: once instance IDs clash, the serial is not offered either, whether
    // or not it differs.
    if (shared([](const device::TDeviceEntry& entry) { return device::FieldText(entry.ParentId); })) {
        return "index or path";
    }
    if (shared(discovery::ListedSerial)) return "index, path or instance ID";
    return "index, path, instance ID or serial";
}

// Element k holds the volumes of the device at position k, matching the order of the entries
// handed to ChooseDevice beside it.
std::vector<std::vector<std::string>> VolumeNames(const DeviceTable& devices) {
    std::vector<std::vector<std::string>> volumes;
    for (int index = 0; index < devices.Count(); ++index) volumes.push_back(devices.Listed(index).volumes);
    return volumes;
}

// Not sent wins over the answer: with `sent` false, `accepted` is not looked at.
const char* Outcome(bool sent, bool accepted) { return !sent ? "not_sent" : accepted ? "accepted" : "refused"; }

// Every step's outcome as the bridge answered it.
void ShowFlashSteps(const ident::TFlashPreparation& flash, Report& report) {
    // A flash type of -1 stands for none identified; it becomes null in the JSON instead of a
    // number.
    const bool identified = flash.FlashType != -1;
    report.Line("flash type: " + (identified ? std::to_string(flash.FlashType) : std::string("not identified")));
    report.Line(std::string("flash opcodes: ") +
                (!flash.OpcodesSent       ? "not sent (no probe matched)"
                 : flash.OpcodesAccepted ? "handed to the bridge"
                                         : "refused by the bridge"));
    // The order of the tests matters: a failed ID read says "unknown" before the later flags are
    // consulted. With the ID read, a release needed and Released false, the result is "failed".
    const char* protection = !flash.JedecIdRead     ? "unknown"
                             : !flash.ReleaseNeeded ? "not_needed"
                             : flash.Released       ? "released"
                                                    : "failed";
    // A release noted to be put back is shown with its restore, after the write.
    if (!flash.StatusNoted) {
        report.Line(std::string("flash protection: ") +
                    (!flash.JedecIdRead     ? "not released (the JEDEC ID read failed)"
                     : !flash.ReleaseNeeded ? "none to release"
                     : flash.Released       ? "released"
                                            : "release failed"));
    }
    // The line appears only when the parameter was needed, while the JSON below has the field
    // either way, as "not_sent" if it was not.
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

const char* InterfaceName(InterfaceClass interfaceClass) {
    switch (interfaceClass) {
        case InterfaceClass::Disk: return "disk";
        case InterfaceClass::Cdrom: return "CD-ROM";
        case InterfaceClass::Enclosure: return "enclosure device";
    }
    // Reached only by a value outside the enumerators; with no default case, a compiler can warn
    // when one is added.
    return "";
}

// A name that fits several interfaces of one bridge: which one the command
// goes to, so that a script sees it was not a guess.
void ShowBridgeChoice(const DeviceTable& devices, int chosen, const std::vector<int>& interfaces, Report& report) {
    report.Line("bridge: " + PrintableText(BridgeId(devices, chosen)) + " (" + std::to_string(interfaces.size()) +
                " interfaces); the command goes to its " + InterfaceName(devices.Listed(chosen).interfaceClass));
    // The paths of all the interfaces that fit are listed, the chosen one among them, in the order
    // of the candidates.
    nlohmann::json paths = nlohmann::json::array();
    for (int index : interfaces) paths.push_back(device::FieldText(devices.Entry(index).DevicePath));
    report.Document()["bridge_interfaces"] = paths;
}

// A name of a unit of the bridge that discovery lists no entry for: which
// listed unit the command goes to instead.
void ShowUnitChoice(const DeviceTable& devices, int chosen, const std::string& name, Report& report) {
    report.Line("bridge: " + PrintableText(BridgeId(devices, chosen)) + ", named by its unit " + EchoedArgument(name) +
                ", which it is not reached through; the command goes to its " +
                InterfaceName(devices.Listed(chosen).interfaceClass) + " " +
                PrintableText(devices.Entry(chosen).DevicePath));
    report.Document()["named_unit"] = name;
}

// Returns a table position, or nullopt with `status` set. The tests run from the most specific to
// the general: an index held by an unexamined candidate, failures that may hide the device meant,
// a name that comes down to one bridge, and last the plain outcome of the choice.
std::optional<int> ChooseListedDevice(const DeviceTable& devices, const std::optional<std::string>& name,
                                      Report& report, ExitStatus& status) {
    // An index a candidate left out holds is that candidate's, which could
    // not be examined: its failure is the answer, never another device.
    if (name && devices.WholeList() && discovery::IsIndexName(*name)) {
        const std::vector<CommandFailure>& unexamined = devices.UnexaminedCandidates();
        for (std::size_t k = 0; k < unexamined.size(); ++k) {
            if (std::to_string(devices.UnexaminedIndex(k)) != *name) continue;
            // The list passed holds just this one failure, so the report speaks of the device the
            // index belongs to and not of the others left out.
            status = *FailUnexamined({unexamined[k]}, report);
            return std::nullopt;
        }
    }
    // The entry indexes go along because a position and an index can differ, so a typed number
    // must be matched against the latter.
    const TDeviceChoice choice = discovery::ChooseDevice(devices.Entries(), devices.Count(), name,
                                                         VolumeNames(devices), devices.EntryIndexes());
    const bool unlisted = choice.Result == TDeviceChoice::Outcome::NoDevices ||
                          (!devices.WholeList() && choice.Result == TDeviceChoice::Outcome::NotFound);
    // After a discovery of the named devices alone, every candidate it could
    // not examine is one the name may mean; so is any when nothing is listed.
    if (unlisted) {
        // An empty result means there was no such failure to report, and the search for an
        // explanation goes on below.
        if (const auto failed = FailUnexamined(devices.UnexaminedCandidates(), report)) {
            status = *failed;
            return std::nullopt;
        }
    }
    // A unit discovery lists no entry for (a CD-ROM that answers no probe)
    // was probed with the other units of its bridge: the name means that
    // bridge, reached through a unit that is listed.
    if (!devices.WholeList() && choice.Result == TDeviceChoice::Outcome::NotFound && name) {
        // All positions are offered: with three devices this is {0, 1, 2}. If they do not come
        // down to one interface, the code falls through to the "no device" failure.
        std::vector<int> interfaces(static_cast<std::size_t>(devices.Count()));
        for (int index = 0; index < devices.Count(); ++index) interfaces[static_cast<std::size_t>(index)] = index;
        if (const std::optional<int> chosen = OneBridgeInterface(devices, interfaces)) {
            ShowUnitChoice(devices, *chosen, *name, report);
            return chosen;
        }
    }
    // Handled before the switch because its texts speak of the listing and its range of indexes,
    // which a discovery of the named devices alone does not have.
    if (!devices.WholeList() && (choice.Result == TDeviceChoice::Outcome::NoDevices ||
                                 choice.Result == TDeviceChoice::Outcome::NotFound)) {
        status = report.Fail(ExitStatus::NoDevice, "no device \"" + EchoedArgument(name.value_or("")) +
                                                       "\" behind a bridge of the family: `list` shows the devices");
        return std::nullopt;
    }
    // Without a name there is nothing to narrow down by, so several devices stay ambiguous even if
    // they belong to one bridge.
    if (choice.Result == TDeviceChoice::Outcome::Ambiguous && name) {
        if (const std::optional<int> chosen = OneBridgeInterface(devices, choice.Candidates)) {
            ShowBridgeChoice(devices, *chosen, choice.Candidates, report);
            return chosen;
        }
    }
    // Only Chosen returns from inside the switch; the other outcomes set `status` and leave
    // through the nullopt at the end.
    switch (choice.Result) {
        case TDeviceChoice::Outcome::Chosen: return choice.Index;
        case TDeviceChoice::Outcome::NoDevices:
            status = report.Fail(ExitStatus::NoDevice, std::string("no device found (") + discovery::NoDeviceLine + ")");
            break;
        case TDeviceChoice::Outcome::NotFound:
            // Indexes start at 0, so an index count of 4 is shown as "0 to 3".
            status = report.Fail(ExitStatus::NoDevice, "no device \"" + EchoedArgument(*name) + "\": `list` shows devices 0 to " +
                                                           std::to_string(devices.IndexCount() - 1));
            break;
        case TDeviceChoice::Outcome::Ambiguous: {
            status = report.Fail(ErrorKind::AmbiguousDevice,
                                 (name ? "\"" + EchoedArgument(*name) + "\" fits several devices"
                                       : std::string("several devices are listed, so DEVICE must name one")) +
                                     (devices.WholeList()
                                          ? "; name it by " + NamesThatTellApart(devices, choice.Candidates) + ":"
                                          : std::string("; name it by path (an index probes every device):")) +
                                     CandidateList(devices, choice.Candidates));
            // Paths are given in either case; the indexes are added only after a whole discovery,
            // as they mean nothing otherwise.
            nlohmann::json paths = nlohmann::json::array();
            for (int index : choice.Candidates) paths.push_back(device::FieldText(devices.Entry(index).DevicePath));
            report.Document()["candidate_paths"] = paths;
            if (devices.WholeList()) {
                nlohmann::json indexes = nlohmann::json::array();
                for (int index : choice.Candidates) indexes.push_back(devices.IndexOf(index));
                report.Document()["candidates"] = indexes;
            }
            break;
        }
    }
    return std::nullopt;
}

}  // namespace

// Joins the reasons with "; ", so "a" and "b" become "a; b"; no reasons give an empty text.
std::string InUseText(const std::vector<std::string>& reasons) {
    std::string text;
    for (const std::string& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
    // Mount points are the file system's names, of any bytes.
    return PrintableText(text);
}

void ShowDevice(const DeviceTable& devices, int index, Report& report) {
    const device::TDeviceEntry& entry = devices.Entry(index);
    // The index is put in front only for a whole list, in the form CandidateList uses, so the
    // number shown can be typed back as the name.
    report.Line("device: " + (devices.WholeList() ? std::to_string(devices.IndexOf(index)) + " " : std::string()) +
                PrintableText(devices.Listed(index).line));
    report.Line("path: " + PrintableText(entry.DevicePath));
    if (const std::vector<std::string>& inUse = devices.Listed(index).inUse; !inUse.empty()) {
        report.Line("in use: " + InUseText(inUse));
    }
    report.Document()["device"] = EntryJson(devices, index);
}

std::optional<int> ChooseAndShowDevice(const DeviceTable& devices, const std::optional<std::string>& name,
                                       Report& report, ExitStatus& status) {
    const std::optional<int> index = ChooseListedDevice(devices, name, report, status);
    // A failed choice has already been reported, so nothing is shown for it.
    if (index) ShowDevice(devices, *index, report);
    return index;
}

// Guards a write against a choice that rests on a list with gaps. Nullopt means the write may go
// on; a status means it was refused and already reported.
std::optional<ExitStatus> RefuseIndexWhileUnexamined(const DeviceTable& devices, const std::optional<std::string>& name,
                                                     Report& report) {
    const std::vector<CommandFailure>& unexamined = devices.UnexaminedCandidates();
    // A name that is not an index does not depend on the numbering and passes. No name at all is
    // checked, since "the one device listed" may be alone only because another could not be
    // examined.
    if (!devices.WholeList() || unexamined.empty() || (name && !discovery::IsIndexName(*name))) return std::nullopt;
    const TDeviceChoice choice = discovery::ChooseDevice(devices.Entries(), devices.Count(), name,
                                                         VolumeNames(devices), devices.EntryIndexes());
    // No device, or one left out itself: the choice says so on its own.
    if (choice.Result != TDeviceChoice::Outcome::Chosen) return std::nullopt;
    // The name looks like an index, but if no candidate has it as its index, the device was
    // matched by something else and the gaps do not matter. For "3" with a candidate whose index
    // is 3, the refusal below follows.
    if (name && std::none_of(choice.Candidates.begin(), choice.Candidates.end(),
                             [&](int index) { return std::to_string(devices.IndexOf(index)) == *name; })) {
        return std::nullopt;
    }
    const device::TDeviceEntry& entry = devices.Entry(choice.Index);
    const std::string serial = discovery::ListedSerial(entry);
    std::string left;
    for (const CommandFailure& failure : unexamined) left += (left.empty() ? "" : ", ") + PrintableText(failure.path);
    // The serial is preferred and the path stands in when there is none; the message below makes
    // the same choice, so script and reader get the same advice.
    report.Document()["use_instead"] = serial.empty() ? device::FieldText(entry.DevicePath) : serial;
    return report.Fail(ErrorKind::RefusedIndex,
                       std::string(name ? "index " + EchoedArgument(*name) : "the one device listed") +
                           " is " + PrintableText(devices.Listed(choice.Index).line) + ", but discovery could not examine " +
                           std::to_string(unexamined.size()) + (unexamined.size() == 1 ? " candidate" : " candidates") +
                           " (" + left + "), so it may not be the bridge meant; nothing was written: name it by " +
                           (serial.empty() ? "its path, " + PrintableText(entry.DevicePath)
                                           : "its serial, " + PrintableText(serial)) +
                           ", instead");
}

// The two shorter overloads end in the one that takes an ErrorKind. This one takes the first
// failure the watch holds, so the watch must have been cleared before the step that `what` names.
ExitStatus FailCommand(const std::string& what, const FailureWatch& watch, const std::string& after, Report& report) {
    return FailCommand(what, watch.First(), after, report);
}

ExitStatus FailCommand(const std::string& what, const std::optional<CommandFailure>& failure, const std::string& after,
                       Report& report) {
    // With no failure on record the kind falls back to DeviceFailed; otherwise it is derived from
    // the failure itself.
    return FailCommand(failure ? ErrorKindOf(*failure) : ErrorKind::DeviceFailed, what, failure, after, report);
}

ExitStatus FailCommand(ErrorKind kind, const std::string& what, const std::optional<CommandFailure>& failure,
                       const std::string& after, Report& report) {
    if (failure) report.Document()["failure"] = FailureJson(*failure);
    // `after` is appended as it is, so it must bring its own punctuation: "; nothing was written"
    // gives "<what>: <failure>; nothing was written".
    return report.Fail(kind, what + (failure ? ": " + DescribeFailure(*failure) : std::string()) + after);
}

// Answers only for a device that could not be opened. Another kind of failure gives nullopt just
// as no failure does, and is left for the caller to handle.
std::optional<ExitStatus> FailIfNotOpened(const std::optional<CommandFailure>& failure, Report& report) {
    if (!failure || failure->kind != FailureKind::NotOpened) return std::nullopt;
    report.Document()["failure"] = FailureJson(*failure);
    return report.Fail(ErrorKind::NotOpened, "could not open " + PrintableText(failure->path) +
                                                 (failure->systemText.empty() ? "" : ": " + failure->systemText));
}

std::string ChipCodeText(ident::TChipCode chip) {
    const auto name = ident::ChipName(chip);
    // A known chip reads "<code> (<name>)". Without a name, code 0 gives "0 (not identified)" and
    // another code stands alone.
    return std::to_string(chip) + (name ? " (" + std::string(*name) + ")" : chip == 0 ? " (not identified)" : "");
}

void ShowChip(ident::TChipCode chip, Report& report) {
    report.Line("chip: " + ChipCodeText(chip));
    report.Document()["chip_code"] = chip;
    report.Document()["chip_name"] = ChipNameJson(chip);
}

nlohmann::json ChipNameJson(ident::TChipCode chip) {
    const auto name = ident::ChipName(chip);
    // Null keeps an unnamed chip apart from one with a name, without inventing a text for it.
    return name ? nlohmann::json(std::string(*name)) : nlohmann::json(nullptr);
}

std::optional<ident::TChipCode> IdentifyAndShowChip(const device::TDeviceEntry& entry, FailureWatch& watch,
                                                    Report& report, ExitStatus& status) {
    // Drops failures of earlier steps; otherwise one of them could be taken for this device
    // failing to open.
    watch.Clear();
    const ident::TChipCode chip = ident::IdentifyChip(entry);
    if (const std::optional<ExitStatus> unopened = FailIfNotOpened(watch.First(), report)) {
        status = *unopened;
        return std::nullopt;
    }
    ShowChip(chip, report);
    // A chip that was not identified is still a result: code 0 comes back as a value, and only a
    // device that did not open gives nullopt.
    return chip;
}

void ShowChipAndFlash(const selection::TSelection& selection, const char* skipReason, Report& report) {
    ShowChip(selection.ChipCode, report);
    // The three states exclude each other: steps are present when the preparation ran,
    // FlashSkipped marks one that was left out, and with neither the chip needed none.
    if (selection.Flash) {
        ShowFlashPreparation(*selection.Flash, report);
    } else if (selection.FlashSkipped) {
        ShowFlashSkipped(skipReason, report);
    } else {
        report.Document()["flash_prepared"] = false;
        report.Document()["flash_preparation"] = "not_needed";
    }
}

void ShowFlashPreparation(const ident::TFlashPreparation& flash, Report& report) {
    // True says that the preparation ran, even if a step in it was refused; the outcome of the
    // steps is in the "flash" object.
    report.Document()["flash_prepared"] = true;
    report.Document()["flash_preparation"] = "ran";
    ShowFlashSteps(flash, report);
}

void ShowFlashSkipped(const char* reason, Report& report) {
    report.Document()["flash_prepared"] = false;
    report.Document()["flash_preparation"] = "skipped";
    // The reason is put in brackets as given, so it should read as a phrase without a full stop.
    report.Line(std::string("flash: not prepared (") + reason + ")");
}

std::string FlagByteText(config::TFeatureFlags flags) { return "0x" + platform::HexByte(flags); }

void ShowFlags(config::TFeatureFlags flags, Report& report) {
    report.Line("flags: " + FlagByteText(flags));
    nlohmann::json features;
    for (const Feature& feature : Features) {
        // The bits disable, so a set bit means off. With flags 0x05 and a disableFlag of 0x04 the
        // test gives 0x04, and the feature is shown as off.
        const bool on = (flags & feature.disableFlag) == 0;
        report.Line(std::string(feature.name) + ": " + (on ? "on" : "off"));
        features[feature.jsonName] = on;
    }
    report.Document()["flags"] = flags;
    report.Document()["features"] = features;
}

// The same byte means two things, depending on the page control: for the changeable values it is a
// mask of bits that may change, for the others it is the state itself. The two go under different
// JSON keys, "changeable" and "features", so that a script cannot mix them up.
void ShowPageValues(config::TFeatureFlags flags, std::int32_t pageControl, Report& report) {
    constexpr std::int32_t ChangeableValues = 1;
    const char* name = PageControlName(pageControl);
    report.Line(std::string("page: ") + name + " values");
    report.Document()["page"] = name;
    if (pageControl != ChangeableValues) {
        ShowFlags(flags, report);
        return;
    }
    // A set bit in the mask means the bit may change, not that the feature is off.
    report.Line("flags: " + FlagByteText(flags));
    nlohmann::json changeable;
    for (const Feature& feature : Features) {
        // The test is the reverse of the one in ShowFlags: a mask of 0x04 gives "yes" for a
        // disableFlag of 0x04 and "no" for 0x01.
        const bool canChange = (flags & feature.disableFlag) != 0;
        report.Line(std::string(feature.name) + ": can change: " + (canChange ? "yes" : "no"));
        changeable[feature.jsonName] = canChange;
    }
    report.Document()["flags"] = flags;
    report.Document()["changeable"] = changeable;
}

// Gives both results or none. When either step fails, `status` holds its exit status and the
// failure has been reported, so the caller just returns it.
std::optional<ChosenBridge> ChooseAndIdentify(const DeviceTable& devices, const std::optional<std::string>& name,
                                              Report& report, FailureWatch& watch, ExitStatus& status) {
    const std::optional<int> index = ChooseAndShowDevice(devices, name, report, status);
    if (!index) return std::nullopt;
    const std::optional<ident::TChipCode> chip = IdentifyAndShowChip(devices.Entry(*index), watch, report, status);
    if (!chip) return std::nullopt;
    return ChosenBridge{*index, *chip};
}

}  // namespace qx::cli

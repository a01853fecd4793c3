#include "cli/steps/command_support.h"
#include "cli/commands/commands.h"
#include "cli/steps/feature_write.h"
#include "cli/steps/reconnect_after_write.h"
#include "cli/steps/write_in_use.h"
#include "cli/bridge/features.h"
#include "cli/files/page_backup.h"
#include "cli/output/printable_text.h"
#include "platform/hex_text.h"
#include "selection/page_read.h"

namespace qx::cli {
namespace {

constexpr std::size_t FlagByteOffset = 8;
constexpr std::int32_t CurrentValues = 0;
constexpr std::int32_t ChangeableValues = 1;
constexpr std::int32_t SavedValues = 3;

// The keys a step of the write set or changed in the document since
// `before`, with what the step restores.
nlohmann::json StepKeys(const nlohmann::json& before, const nlohmann::json& document, const char* restores) {
    nlohmann::json step = {{"restores", restores}};
    for (const auto& [key, value] : document.items()) {
        if (!before.contains(key) || before[key] != value) step[key] = value;
    }
    return step;
}

// With --dry-run the second write is not planned on the device, whose
// current values the first write would have changed: it is shown as built.
// `kept`: the bits that carry no feature which the write would keep as the
// bridge holds them.
void ShowSecondWriteDryRun(config::TFeatureFlags current, config::TFeatureFlags kept, Report& report) {
    const config::ModeCdb cdb = config::BuildModeSelectCdb(0);
    std::array<std::uint8_t, config::ConfigParameterListLength> list{};
    const auto written = static_cast<config::TFeatureFlags>((current & config::FeatureFlagMask) | kept);
    config::BuildConfigParameterList(written, list.data());
    const std::string cdbText = platform::HexBytes(cdb.data(), cdb.size());
    const std::string listText = platform::HexBytes(list.data(), list.size());
    report.Line("would send: MODE SELECT(6) [" + cdbText + "] parameter list [" + listText + "]");
    nlohmann::json& document = report.Document();
    document["dry_run"] = true;
    document["save_pages"] = false;
    document["written"] = false;
    document["written_flags"] = written;
    document["mode_select_cdb"] = cdbText;
    document["parameter_list"] = listText;
}

// The saved values are still the ones the first write saved once the
// current ones were written without the save-pages bit.
ExitStatus CheckSavedKept(const device::TDeviceEntry& entry, config::TFeatureFlags saved, Report& report,
                          FailureWatch& watch) {
    watch.Clear();
    const selection::TPageRead page = selection::ReadPage(entry, SavedValues);
    report.Document()["saved_read_ok"] = page.Ok;
    report.Document()["saved_verified"] = false;
    if (!page.Ok) {
        report.Warn("saved_unverified", "the bridge did not report its saved page: the saved flags restored could not be verified");
        return ExitStatus::Done;
    }
    if (const std::string problem = page.Problem(); !problem.empty()) {
        return report.Fail(ExitStatus::DeviceFailed, selection::MalformedPageText(problem) +
                                                         " when the saved values were read: the saved flags restored "
                                                         "are not confirmed");
    }
    report.Line("saved flags: " + FlagByteText(page.Flags()));
    report.Document()["saved_flags"] = page.Flags();
    if ((page.Flags() & config::FeatureFlagMask) == (saved & config::FeatureFlagMask)) {
        report.Document()["saved_verified"] = true;
        return ExitStatus::Done;
    }
    return report.Fail(ExitStatus::DeviceFailed, "the bridge saved flags " + FlagByteText(page.Flags()) +
                                                     " after the current flags were written without the save-pages "
                                                     "bit; the saved flags " +
                                                     FlagByteText(saved) + " restored before are lost");
}

// A write clears the bits that carry no feature, or keeps them as the
// bridge holds them where its firmware does not let them change, so a
// backup's such bits are never put back: said before a restore that would
// otherwise look complete while the flag byte differs.
void ShowUnrestorableBits(const char* what, const char* page, config::TFeatureFlags flags, Report& report) {
    const auto stray = static_cast<config::TFeatureFlags>(flags & ~config::FeatureFlagMask);
    if (stray == 0) return;
    report.Line(std::string(what) + " hold bits " + FlagByteText(stray) +
                ", which carry no feature: they cannot be restored (a write clears such bits, or keeps them as the "
                "bridge holds them where its firmware does not let them change)");
    report.Document()["unrestorable_bits"][page] = stray;
}

// The bridge's saved feature bits, when it reports a well-formed saved page.
std::optional<config::TFeatureFlags> SavedFeaturesOnBridge(const device::TDeviceEntry& entry) {
    const selection::TPageRead page = selection::ReadPage(entry, SavedValues);
    if (!page.Ok || !page.Problem().empty()) return std::nullopt;
    return static_cast<config::TFeatureFlags>(page.Flags() & config::FeatureFlagMask);
}

// A backup's saved page differs from its current one: the saved flags are
// written with the save-pages bit (which sets the current values too), then
// the current flags without it. Each page is compared with the bridge's page
// of the same kind, so a saved page already as backed up is not written
// again (nor is the current one, when it too is as backed up). Each write is
// checked as set checks it, and the saved values once more after the second.
ExitStatus RestoreBoth(const device::TDeviceEntry& entry, const ListedDevice& listed, ident::TChipCode chip, config::TFeatureFlags current,
                       config::TFeatureFlags saved, const std::vector<std::string>& inUse, const Invocation& invocation,
                       Report& report, FailureWatch& watch) {
    nlohmann::json& document = report.Document();
    // A saved page that cannot be read is not known to be as backed up: it is written.
    const std::optional<config::TFeatureFlags> savedOnBridge = SavedFeaturesOnBridge(entry);
    const bool savedAsBackedUp = savedOnBridge == (saved & config::FeatureFlagMask);
    const selection::TPageRead now = selection::ReadPage(entry, CurrentValues);
    {
        // The first write saves the saved flags (and leaves the current
        // values at them), the second sets the backup's current ones: the
        // saved page may not hold the CD-ROM off that a bridge is found
        // through, nor may either write turn it off. (A current page that
        // cannot be read stops the write by itself.) Told here when passed
        // over, so a dry run, which does not plan the second write on the
        // device, tells it too.
        const config::TFeatureFlags before = now.Ok ? now.Flags() : current;
        const config::TFeatureFlags between = savedAsBackedUp ? before : saved;
        if (const auto refused = CheckOutOfReach(chip, before, saved, true, savedOnBridge, invocation, report)) {
            return *refused;
        }
        if (const auto refused = CheckOutOfReach(chip, between, current, false, std::nullopt, invocation, report)) {
            return *refused;
        }
    }
    // The second write would be refused for a feature the firmware does not
    // let change after the first had been made: refused before either. (A
    // mask that cannot be read stops the first write by itself; a single
    // write checks the mask itself.)
    const selection::TPageRead mask = selection::ReadPage(entry, ChangeableValues);
    if (!invocation.Forces(Check::Unchangeable) && !savedAsBackedUp && mask.Ok && mask.Problem().empty()) {
        std::string locked;
        for (const Feature& feature : Features) {
            if (((current ^ saved) & feature.disableFlag & ~mask.Flags()) == 0) continue;
            locked += (locked.empty() ? "" : ", ") + std::string(feature.name);
        }
        if (!locked.empty()) {
            return report.Fail(ErrorKind::RefusedUnchangeable,
                               "the backup's saved and current flags differ in " + locked +
                                   ", which this bridge's firmware does not let change; nothing was written (" +
                                   CheckOption(Check::Unchangeable) + " restores it all the same)");
        }
    }
    const nlohmann::json before = document;
    report.Line("step 1: the saved flags " + FlagByteText(saved) + ", with the save-pages bit");
    ExitStatus status = ExitStatus::Done;
    nlohmann::json steps = nlohmann::json::array();
    if (savedAsBackedUp) {
        report.Line("the bridge's saved flags are already " + FlagByteText(saved) + ": nothing was written");
        document["written"] = false;
        steps.push_back({{"restores", "saved"}, {"written", false}, {"saved_flags", *savedOnBridge}});
    } else {
        status = WriteFeatureChange(entry, listed, chip, ChangeTo(saved), inUse, invocation, report, watch);
        steps.push_back(StepKeys(before, document, "saved"));
    }
    if (status != ExitStatus::Done) {
        document["steps"] = steps;
        return status;
    }
    const bool firstWritten = document["written"].get<bool>();
    // What the first write passed over stays told.
    const nlohmann::json forced = document["forced"];
    document = before;
    document["forced"] = forced;
    report.Line("step 2: the current flags " + FlagByteText(current) + ", without the save-pages bit");
    // Only a first write changes what the second builds on.
    if (invocation.dryRun && !savedAsBackedUp) {
        const bool known = now.Ok && now.Problem().empty() && mask.Ok && mask.Problem().empty();
        const auto kept = static_cast<config::TFeatureFlags>(known ? now.Flags() & ~mask.Flags() & ~config::FeatureFlagMask : 0);
        ShowSecondWriteDryRun(current, kept, report);
    } else {
        Invocation unsaved = invocation;
        unsaved.noSave = true;
        // The device's use was told before a first write.
        status = WriteFeatureChange(entry, listed, chip, ChangeTo(current), firstWritten ? std::vector<std::string>() : inUse,
                                    unsaved, report, watch);
        if (status == ExitStatus::Done && document["written"].get<bool>()) {
            status = CheckSavedKept(entry, saved, report, watch);
        }
    }
    const bool secondWritten = document["written"].get<bool>();
    steps.push_back(StepKeys(before, document, "current"));
    document["steps"] = steps;
    document["written"] = firstWritten || secondWritten;
    // Without a second write the first step's check of the saved page stands.
    if (!invocation.dryRun && !secondWritten) {
        document["saved_verified"] = savedAsBackedUp || steps[0].value("saved_verified", false);
    }
    return status;
}

}  // namespace

// The file is read before anything is sent (CheckFilesBeforeRun; a caller
// that skipped that step has it read here, before the device is asked), and
// the device is checked against the file's identity before anything is written.
ExitStatus RunRestore(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch,
                      PortSystem* ports) {
    StartWriteReport(invocation, report);
    if (const auto refused = RefuseIndexWhileUnexamined(devices, invocation.device, report)) return *refused;
    ExitStatus status = ExitStatus::Done;
    const std::optional<int> index = ChooseAndShowDevice(devices, invocation.device, report, status);
    if (!index) return status;
    const device::TDeviceEntry& entry = devices.Entry(*index);
    nlohmann::json& document = report.Document();
    document["file"] = invocation.file;
    if (const auto refused = RefuseReconnectBeforeWrite(devices, *index, invocation, ports, report)) return *refused;

    PageBackup backup;
    try {
        backup = ParseBackupFile(invocation.file,
                                 invocation.fileText ? *invocation.fileText : ReadBackupFile(invocation.file));
    } catch (const BackupError& error) {
        return report.Fail(ErrorKind::BadFile, "bad backup file " + PrintableText(error.what()));
    }
    if (const std::string problem = BackupPageProblem(backup); !problem.empty()) {
        return report.Fail(ErrorKind::BadFile,
                           "bad backup file " + PrintableText(invocation.file) + ": " + problem + "; nothing was written");
    }
    const std::optional<ident::TChipCode> chip = IdentifyAndShowChip(entry, watch, report, status);
    if (!chip) return status;
    const std::string difference = IdentityDifference(backup.identity, IdentityOf(entry, *chip));
    document["same_device"] = difference.empty();
    if (!difference.empty()) {
        const std::string finding = PrintableText(invocation.file) + " was made from another device: " + difference;
        if (!invocation.Forces(Check::OtherDevice)) {
            return report.Fail(ErrorKind::RefusedOtherDevice, finding + "; nothing was written (" +
                                                                  CheckOption(Check::OtherDevice) +
                                                                  " restores it all the same)");
        }
        ReportForced(Check::OtherDevice, finding, invocation, report);
    } else if (!backup.devicePath.empty() && backup.devicePath != entry.DevicePath) {
        report.WarnBeforeWrite("other_path", invocation.file + " was made from the device at " + PrintableText(backup.devicePath) + ", not " +
                    PrintableText(entry.DevicePath) + ": where two bridges share a serial it may be the other one");
    }
    document["same_path"] = backup.devicePath.empty() ? nlohmann::json(nullptr)
                                                      : nlohmann::json(backup.devicePath == entry.DevicePath);
    const config::TFeatureFlags current = (*backup.pages[0])[FlagByteOffset];
    report.Line("backed-up flags: " + FlagByteText(current));
    document["backup_flags"] = current;
    ShowUnrestorableBits("backed-up flags", "current", current, report);
    const std::optional<BackedUpModeData>& savedPage = backup.pages[SavedValues];
    if (savedPage) {
        const config::TFeatureFlags saved = (*savedPage)[FlagByteOffset];
        report.Line("backed-up saved flags: " + FlagByteText(saved));
        document["backup_saved_flags"] = saved;
        ShowUnrestorableBits("backed-up saved flags", "saved", saved, report);
        if (!invocation.noSave && ((saved ^ current) & config::FeatureFlagMask) != 0) {
            status = RestoreBoth(entry, devices.Listed(*index), *chip, current, saved,
                                 InUseBeforeWrite(devices.Listed(*index), invocation, ports), invocation, report, watch);
            return ReconnectAfterWrite(status, devices, *index, invocation, ports, report, watch);
        }
    } else if (!invocation.noSave) {
        report.WarnBeforeWrite("no_saved_page", invocation.file + " holds no saved page: the current flags are saved in its place");
    }
    status = WriteFeatureChange(entry, devices.Listed(*index), *chip, ChangeTo(current),
                                InUseBeforeWrite(devices.Listed(*index), invocation, ports), invocation, report, watch);
    return ReconnectAfterWrite(status, devices, *index, invocation, ports, report, watch);
}

}  // namespace qx::cli

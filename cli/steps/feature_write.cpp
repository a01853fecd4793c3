#include "cli/steps/feature_write.h"

#include "cli/steps/command_support.h"
#include "cli/bridge/features.h"
#include "cli/steps/flash_protection.h"
#include "platform/held_path.h"
#include "platform/hex_text.h"
#include "platform/stop_requests.h"
#include "selection/page_read.h"

namespace qx::cli {
namespace {

constexpr std::int32_t CurrentValues = 0;
constexpr std::int32_t ChangeableValues = 1;
constexpr std::int32_t SavedValues = 3;

std::string Hex(const auto& bytes) { return platform::HexBytes(bytes.data(), bytes.size()); }

std::string Names(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

// Each feature the change names, as it stands and as it would be.
struct Plan {
    config::TFeatureFlags wanted = 0;  // the feature bits after the change
    std::vector<std::string> locked;   // changing, but the firmware marks the feature unchangeable
};

// A change the firmware does not allow is shown as refused unless `force`
// writes it; the others then say they are not written either, since nothing is.
Plan PlanChange(config::TFeatureFlags current, const std::optional<config::TFeatureFlags>& changeable,
                selection::TFlagChange change, bool force, Report& report) {
    Plan plan;
    plan.wanted = static_cast<config::TFeatureFlags>(((current & ~change.Clear) | change.Set) & config::FeatureFlagMask);
    const auto named = [&](const Feature& feature) { return ((change.Set | change.Clear) & feature.disableFlag) != 0; };
    const auto changes = [&](const Feature& feature) { return ((current ^ plan.wanted) & feature.disableFlag) != 0; };
    const auto lockedBit = [&](const Feature& feature) {
        return changeable && (*changeable & feature.disableFlag) == 0;
    };
    for (const Feature& feature : Features) {
        if (named(feature) && changes(feature) && lockedBit(feature)) plan.locked.push_back(feature.name);
    }
    const bool refused = !plan.locked.empty() && !force;

    nlohmann::json features = nlohmann::json::object();
    for (const Feature& feature : Features) {
        if (!named(feature)) continue;
        const bool onNow = (current & feature.disableFlag) == 0;
        const bool onAfter = (plan.wanted & feature.disableFlag) == 0;
        const std::string now = onNow ? "on" : "off";
        const std::string after = onAfter ? "on" : "off";
        nlohmann::json state = {{"from", onNow}, {"to", onAfter}};
        if (changeable) state["changeable"] = (*changeable & feature.disableFlag) != 0;
        if (!changes(feature)) {
            report.Line(feature.name + (": " + now) + " (unchanged)");
        } else if (refused) {
            state["refused"] = lockedBit(feature);
            report.Line(feature.name + (": " + now) + " (" + after +
                        (lockedBit(feature) ? " refused: the firmware does not let it change)"
                                            : " not written: " + Names(plan.locked) + " is refused)"));
        } else {
            report.Line(feature.name + (": " + now) + " -> " + after +
                        (lockedBit(feature) ? " (forced: the firmware marks it unchangeable)" : ""));
        }
        features[feature.jsonName] = state;
    }
    report.Document()["changes"] = features;
    return plan;
}

// The save writes the saved page as the current page will be, so a feature
// whose saved value differs from its current one changes there too, named or
// not: said before the write, as the user may not know the pages differ.
void ShowSavedPageChanges(config::TFeatureFlags current, config::TFeatureFlags saved, config::TFeatureFlags wanted,
                          selection::TFlagChange change, Report& report) {
    nlohmann::json changes = nlohmann::json::object();
    for (const Feature& feature : Features) {
        const config::TFeatureFlags bit = feature.disableFlag;
        if (((saved ^ current) & bit) == 0 || ((saved ^ wanted) & bit) == 0) continue;
        const bool named = ((change.Set | change.Clear) & bit) != 0;
        const bool onSaved = (saved & bit) == 0;
        const bool onAfter = (wanted & bit) == 0;
        report.Line(std::string("saved page: ") + feature.name + " " + (onSaved ? "on" : "off") + " -> " +
                    (onAfter ? "on" : "off") + (named ? "" : ", carried over from the current values"));
        changes[feature.jsonName] = {{"from", onSaved}, {"to", onAfter}, {"carried_over", !named}};
    }
    report.Document()["saved_changes"] = changes;
}

// The MODE SELECT went to the device: it succeeded, or it failed once the
// path had opened. A request the system refused after the open counts as
// sent, since it may have reached the device; only a path that did not open,
// led elsewhere or was skipped sent nothing.
bool ModeSelectSent(const selection::TPageWrite& write, const FailureWatch& watch) {
    constexpr std::uint8_t ModeSelectOpcode = 0x15;
    if (write.WriteOk) return true;
    if (write.Result != selection::TPageWrite::Outcome::WriteFailed) return false;
    const std::optional<CommandFailure>& failure = watch.First();
    return failure && !failure->cdb.empty() && failure->cdb[0] == ModeSelectOpcode &&
           failure->kind != FailureKind::NotOpened && failure->kind != FailureKind::WrongDevice &&
           failure->kind != FailureKind::Skipped && failure->kind != FailureKind::Stopped;
}

// After a write that failed once sent: what the page read back shows of it.
std::string FailedWriteText(const selection::TPageWrite& write, const FailureWatch& watch) {
    const FailureKind kind = watch.First()->kind;
    std::string text = kind == FailureKind::TimedOut      ? "the bridge did not answer in time"
                       : kind == FailureKind::SystemError ? "the system reported a failure"
                                                          : "the bridge reported a failure";
    if (!write.ReadBack->Ok || !write.ReadBack->Problem().empty()) {
        return text + ", and the page could not be read back: what it holds is not known";
    }
    const config::TFeatureFlags held = write.ReadBack->Flags();
    if (held == write.WrittenFlags) {
        return text + ", but the page read back holds " + FlagByteText(held) + ", the flags written";
    }
    return text + "; the page read back holds " + FlagByteText(held) + ", not the " + FlagByteText(write.WrittenFlags) +
           " written";
}

// What the careful write read, sent and read back, as far as it got.
void ShowWrite(const selection::TPageWrite& write, bool dryRun, const FailureWatch& watch, Report& report) {
    nlohmann::json& document = report.Document();
    if (!write.Built()) return;
    const bool sent = ModeSelectSent(write, watch);
    report.Line(std::string(dryRun ? "would send" : sent ? "sent" : "not sent") + ": MODE SELECT(6) [" + Hex(write.Cdb) +
                "] parameter list [" + Hex(write.ParameterList) + "]");
    document["written"] = sent;
    document["written_flags"] = write.WrittenFlags;
    document["mode_select_cdb"] = Hex(write.Cdb);
    document["parameter_list"] = Hex(write.ParameterList);
    if (dryRun) {
        report.Line("page: current values, unchanged (dry run)");
        ShowFlags(write.Current.Flags(), report);
        return;
    }
    document["write_ok"] = write.WriteOk;
    document["read_back_ok"] = write.ReadBack->Ok;
    if (sent && !write.WriteOk) report.Line(FailedWriteText(write, watch));
    if (write.ReadBack->Ok && write.ReadBack->Problem().empty()) {
        report.Line("page: current values, read back");
        ShowFlags(write.ReadBack->Flags(), report);
    }
    if (write.Saved) {
        document["saved_read_ok"] = write.Saved->Ok;
        document["saved_verified"] = write.Result == selection::TPageWrite::Outcome::Verified;
        if (write.Saved->Ok && write.Saved->Problem().empty()) {
            report.Line("saved flags: " + FlagByteText(write.Saved->Flags()));
            document["saved_flags"] = write.Saved->Flags();
        }
    }
}

// The host learns of some features only when it enumerates the bridge again:
// until then the system, and the list, still show the bridge as it was.
// `toDefault`: the default, a write with the save-pages bit, is what the user
// can turn to; not so for restore, whose second write goes without the bit to
// keep the saved flags it has just written.
void ShowWhenChangesApply(config::TFeatureFlags before, config::TFeatureFlags after, bool saved, bool toDefault,
                          Report& report) {
    // Only a saved change outlasts the next plug-in; an unsaved one, of any
    // feature, is gone when the bridge loses power.
    nlohmann::json replug = nlohmann::json::array();
    nlohmann::json lost = nlohmann::json::array();
    for (const Feature& feature : Features) {
        if (((before ^ after) & feature.disableFlag) == 0) continue;
        if (!saved) lost.push_back(feature.jsonName);
        if (feature.takesEffect != FeatureTakesEffect::NextPlugIn) continue;
        // The next plug-in is also the moment a bus-powered bridge loses
        // power: an unsaved change of such a feature never shows there.
        report.Line(std::string(feature.name) +
                    (saved ? ": the change takes effect when the bridge is next plugged in; until then the list shows "
                             "it as before"
                           : ": written without the save-pages bit, the change would take effect when the bridge is "
                             "next plugged in, which on a bus-powered bridge is also when an unsaved change is lost, "
                             "so there it never takes effect" +
                                 std::string(toDefault ? "; the default (without --no-save) saves it" : "")));
        if (saved) replug.push_back(feature.jsonName);
    }
    report.Document()["takes_effect_on_replug"] = replug;
    report.Document()["lost_at_power_off"] = lost;
}

}  // namespace

bool LeavesOutOfReach(ident::TChipCode chipCode, config::TFeatureFlags before, config::TFeatureFlags after, bool saves,
                      std::optional<config::TFeatureFlags> savedBefore) {
    if (chipCode == ident::TargetChipCode || (after & config::FlagDisableCdrom) == 0) return false;
    const bool savedAlreadyOff = savedBefore && (*savedBefore & config::FlagDisableCdrom) != 0;
    return (saves && !savedAlreadyOff) || (before & config::FlagDisableCdrom) == 0;
}

void StartWriteReport(const Invocation& invocation, Report& report) {
    if (!report.Document().contains("forced")) report.Document()["forced"] = nlohmann::json::array();
    if (!invocation.dryRun) report.KeepWarningsBeforeWrite();
}

void ReportForced(Check check, const std::string& finding, const Invocation& invocation, Report& report) {
    const std::string options = std::string("--force or ") + CheckOption(check);
    report.Forced(CheckWord(check), finding + (invocation.dryRun ? "; a run without --dry-run writes all the same, as " +
                                                                       options + " asks"
                                                                 : "; writing all the same, as " + options + " asks"));
}

std::string WritesAllTheSame(Check check) { return std::string(CheckOption(check)) + " writes all the same"; }

std::optional<ExitStatus> CheckOutOfReach(ident::TChipCode chipCode, config::TFeatureFlags before,
                                          config::TFeatureFlags after, bool saves,
                                          std::optional<config::TFeatureFlags> savedBefore,
                                          const Invocation& invocation, Report& report) {
    if (!LeavesOutOfReach(chipCode, before, after, saves, savedBefore)) return std::nullopt;
    const bool turnsOff = (before & config::FlagDisableCdrom) == 0 && (after & config::FlagDisableCdrom) != 0;
    const bool savesOff = saves && (after & config::FlagDisableCdrom) != 0;
    const std::string finding =
        std::string(turnsOff ? "turning cdrom off"
                             : "saving the page with cdrom off (its current value, which the save-pages bit carries "
                               "into the saved page)") +
        " would take this bridge out of reach: a bridge of chip " + std::to_string(chipCode) +
        " is found only through its virtual CD-ROM, so after the next plug-in" +
        (turnsOff ? "" : ", when the bridge starts with its saved page,") +
        " neither this tool nor the window would find it to turn the CD-ROM back on";
    if (invocation.Forces(Check::OutOfReach)) {
        ReportForced(Check::OutOfReach, finding, invocation, report);
        return std::nullopt;
    }
    return report.Fail(ErrorKind::RefusedOutOfReach,
                       finding + "; nothing was written (" +
                           (turnsOff || !savesOff ? "" : "cdrom=on with the change keeps it in reach; ") +
                           WritesAllTheSame(Check::OutOfReach) + ")");
}

selection::TFlagChange ChangeTo(config::TFeatureFlags wanted) {
    return {static_cast<config::TFeatureFlags>(wanted & config::FeatureFlagMask),
            static_cast<config::TFeatureFlags>(~wanted & config::FeatureFlagMask)};
}

ExitStatus WriteFeatureChange(const device::TDeviceEntry& entry, const ListedDevice& listed, ident::TChipCode chipCode,
                              selection::TFlagChange change, const std::vector<std::string>& inUse,
                              const Invocation& invocation, Report& report, FailureWatch& watch) {
    nlohmann::json& document = report.Document();
    document["dry_run"] = invocation.dryRun;
    document["save_pages"] = !invocation.noSave;
    document["flash_prepared"] = false;
    document["flash_preparation"] = ident::NeedsFlashPreparation(chipCode) ? "skipped" : "not_needed";
    document["written"] = false;
    if (chipCode == 0) {
        const std::string finding =
            "the chip was not identified (chip code 0): it may be no bridge of the family, or one that does not "
            "answer as one, and its page 0x20 may mean something else";
        if (!invocation.Forces(Check::Unidentified)) {
            return report.Fail(ErrorKind::RefusedUnidentified,
                               finding + "; nothing was written (" + WritesAllTheSame(Check::Unidentified) + ")");
        }
        ReportForced(Check::Unidentified, finding, invocation, report);
    }

    const ProtectionRecords records(invocation.recordDirectory);
    const FlashRecordKeeping keeping{records, listed.instanceId, listed.usbPort, chipCode, invocation.applyRecord};
    std::optional<ProtectionRecord> pending;
    if (const auto refused = CheckRecordBeforeWrite(keeping, invocation.dryRun, report, pending)) {
        return report.Fail(refused->kind, refused->text);
    }
    if (pending) {
        watch.Clear();
        if (const auto left = PutBackRecordedProtection(entry.DevicePath, *pending, report)) {
            return FailCommand(left->kind, left->text, watch.First(), "", report);
        }
    }

    // Everything the decision needs is read before anything is written.
    watch.Clear();
    const selection::TPageRead current = selection::ReadPage(entry, CurrentValues);
    if (!current.Ok) {
        return FailCommand("reading the configuration page failed", watch,
                               "; nothing was written", report);
    }
    if (const std::string problem = current.Problem(); !problem.empty()) {
        return report.Fail(ExitStatus::DeviceFailed, selection::MalformedPageText(problem) + "; nothing was written");
    }
    report.Line("flags before: " + FlagByteText(current.Flags()));
    document["flags_before"] = current.Flags();
    watch.Clear();
    const selection::TPageRead mask = selection::ReadPage(entry, ChangeableValues);
    const bool uncheckedMask = invocation.Forces(Check::UncheckedMask);
    const std::string noCheck = std::string("; nothing was written (") + CheckOption(Check::UncheckedMask) +
                                " writes without the check)";
    if (!mask.Ok && !uncheckedMask) {
        return FailCommand("reading which features the firmware lets change (page control 1) failed", watch, noCheck,
                           report);
    }
    const std::string maskProblem = mask.Ok ? mask.Problem() : std::string();
    if (!maskProblem.empty() && !uncheckedMask) {
        return report.Fail(ExitStatus::DeviceFailed, selection::MalformedPageText(maskProblem) + noCheck);
    }
    if (!mask.Ok || !maskProblem.empty()) {
        ReportForced(Check::UncheckedMask,
                     !mask.Ok ? "reading which features the firmware lets change (page control 1) failed, so the "
                                "change is not checked against them"
                              : selection::MalformedPageText(maskProblem) +
                                    " when reading which features the firmware lets change, so the change is not "
                                    "checked against them",
                     invocation, report);
    }
    const std::optional<config::TFeatureFlags> changeable =
        mask.Ok && maskProblem.empty() ? std::optional<config::TFeatureFlags>(mask.Flags()) : std::nullopt;
    if (changeable) document["changeable_flags"] = *changeable;
    const bool unchangeable = invocation.Forces(Check::Unchangeable);
    const Plan plan = PlanChange(current.Flags(), changeable, change, unchangeable, report);
    if (!plan.locked.empty()) {
        const std::string finding = Names(plan.locked) + " cannot be changed on this bridge's firmware";
        if (!unchangeable) {
            return report.Fail(ErrorKind::RefusedUnchangeable,
                               finding + "; nothing was written (" + WritesAllTheSame(Check::Unchangeable) + ")");
        }
        ReportForced(Check::Unchangeable, finding + " (the bridge may still refuse the write)", invocation, report);
    }
    // The saved page is read for every save, since the save carries every
    // current value into it, not only the ones named.
    std::optional<selection::TPageRead> saved;
    if (!invocation.noSave) saved = selection::ReadPage(entry, SavedValues);
    const std::optional<config::TFeatureFlags> savedBefore =
        saved && saved->Ok && saved->Problem().empty() ? std::optional<config::TFeatureFlags>(saved->Flags())
                                                        : std::nullopt;
    if (const auto refused =
            CheckOutOfReach(chipCode, current.Flags(), plan.wanted, !invocation.noSave, savedBefore, invocation, report)) {
        return *refused;
    }

    // A page as wanted still needs the write when the change is to be saved
    // and the saved page differs.
    const bool currentAsWanted = (current.Flags() & config::FeatureFlagMask) == plan.wanted;
    // A saved page the bridge does not report is not known to differ; it is
    // written all the same, as the save-pages bit asks.
    const bool savedUnreported = saved && !saved->Ok;
    const bool savedAsWanted =
        !saved || (saved->Ok && saved->Problem().empty() && (saved->Flags() & config::FeatureFlagMask) == plan.wanted);
    if (currentAsWanted && savedAsWanted) {
        report.Line("nothing to change: nothing was written");
        ShowFlags(current.Flags(), report);
        return ExitStatus::Done;
    }
    if (currentAsWanted) {
        report.Line(savedUnreported ? "the bridge did not report its saved page: written again to save it"
                                    : "the saved page differs: written again to save it");
    }
    if (saved && saved->Ok && saved->Problem().empty()) {
        ShowSavedPageChanges(current.Flags(), saved->Flags(), plan.wanted, change, report);
    }
    if (!inUse.empty()) {
        report.WarnBeforeWrite("in_use", "the device is in use (" + InUseText(inUse) + "); " +
                    (invocation.dryRun ? "a run without --dry-run would write its bridge's page all the same"
                                       : "writing its bridge's page all the same"));
    }
    // The write carries the feature bits; of the others, if the page holds
    // any, it keeps those the firmware does not let change (which it would
    // refuse to see changed) and clears the rest, and the user is told
    // before it goes.
    if (changeable) change.Keep = static_cast<config::TFeatureFlags>(~*changeable & ~config::FeatureFlagMask);
    const auto stray = static_cast<config::TFeatureFlags>(current.Flags() & ~config::FeatureFlagMask);
    if (const auto cleared = static_cast<config::TFeatureFlags>(stray & ~change.Keep); cleared != 0) {
        report.Line("flags before hold bits " + FlagByteText(cleared) + ", which carry no feature: " +
                    (invocation.dryRun ? "the write would clear them" : "the write clears them"));
        document["cleared_bits"] = cleared;
    }
    if (const auto kept = static_cast<config::TFeatureFlags>(stray & change.Keep); kept != 0) {
        report.Line("flags before hold bits " + FlagByteText(kept) +
                    ", which carry no feature and which the firmware does not let change: the write keeps them");
        document["kept_bits"] = kept;
    }

    // As the window has prepared the flash by the time Run is pressed, but
    // noting what to put back.
    std::optional<ident::TFlashPreparation> flash;
    // From the release to its put-back nothing stops the run (a stop asked for
    // before the release keeps it from going, and nothing is written).
    std::optional<platform::Stretch> released;
    std::optional<platform::HeldPath> oneOpen;
    if (ident::NeedsFlashPreparation(chipCode)) {
        if (invocation.dryRun) {
            ShowFlashSkipped("dry run", report);
        } else {
            watch.Clear();
            released.emplace();
            oneOpen.emplace(entry.DevicePath);
            // The status read that failed is the last command sent: a bridge
            // that timed out there reads differently from one that refused.
            if (const auto unprepared = PrepareFlashForWrite(entry.DevicePath, keeping, flash.emplace(), report)) {
                if (unprepared->kind == ErrorKind::ProtectionRecord) return report.Fail(unprepared->kind, unprepared->text);
                return FailCommand(unprepared->text, watch.Last(), "", report);
            }
        }
    }
    watch.Clear();
    const selection::TPageWrite write =
        selection::WriteFeaturesCarefully(entry, change, !invocation.noSave, invocation.dryRun);
    ShowWrite(write, invocation.dryRun, watch, report);
    // The watch keeps the write's failure; the restore's own shows in its words.
    const std::optional<CommandFailure> writeFailure = watch.First();
    const std::string unprotected = flash ? RestoreFlashProtection(entry.DevicePath, *flash, keeping, report) : "";
    oneOpen.reset();
    released.reset();
    // The current page read back is right and the save was sent: a saved
    // page the bridge does not report leaves only the save unconfirmed.
    const bool savedUnverified = write.Result == selection::TPageWrite::Outcome::SavedReadFailed;
    if (savedUnverified) {
        report.Warn("saved_unverified", "the bridge did not report its saved page: the saved page could not be verified");
    }
    const std::string failure = savedUnverified ? std::string() : write.Failure();
    if (failure.empty() && !invocation.dryRun) {
        ShowWhenChangesApply(write.Current.Flags(), write.WrittenFlags, !invocation.noSave,
                             invocation.command != Command::Restore, report);
    }
    if (failure.empty() && unprotected.empty()) return ExitStatus::Done;
    using Outcome = selection::TPageWrite::Outcome;
    const bool commandFailed = write.Result == Outcome::ReadFailed || write.Result == Outcome::WriteFailed ||
                               write.Result == Outcome::ReadBackFailed || write.Result == Outcome::SavedReadFailed;
    const std::optional<CommandFailure> cause = commandFailed ? writeFailure : std::nullopt;
    if (unprotected.empty()) return FailCommand(failure, cause, "", report);
    // A flash left unprotected outlasts the run: its kind is the one reported.
    if (failure.empty()) return report.Fail(ErrorKind::FlashUnprotected, unprotected);
    return FailCommand(ErrorKind::FlashUnprotected, failure, cause, "; " + unprotected, report);
}

}  // namespace qx::cli

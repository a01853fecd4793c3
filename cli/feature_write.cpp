/*
 * Carries a requested feature change through to the bridge's configuration page, or stops with the
 * reason. WriteFeatureChange reads the current flags and the changeable mask, PlanChange works out
 * from them which features move and which are locked, and only then does the write, or its dry
 * run, go ahead. The helpers print lines and fill one shared JSON document in the report, so a run
 * that ends early still leaves what it had learned by then.
 */
#include "cli/feature_write.h"

#include "cli/command_support.h"
#include "cli/features.h"
#include "platform/hex_text.h"
#include "selection/page_read.h"

namespace qx::cli {
namespace {

// Page control values of MODE SENSE: they choose which copy of the page the bridge returns. Value
// 2, the default values, is not used here.
constexpr std::int32_t CurrentValues = 0;
constexpr std::int32_t ChangeableValues = 1;
constexpr std::int32_t SavedValues = 3;

std::string Hex(const auto& bytes) { return platform::HexBytes(bytes.data(), bytes.size()); }

std::string Names(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The first name is tested before the last, so a single name gets no separator; three give
        // "a, b and c".
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

// Each feature the change names, as it stands and as it would be.
struct Plan {
    config::TFeatureFlags wanted = 0;  // the feature bits after the change
    std::vector<std::string> changing;
    std::vector<std::string> unchanged;
    std::vector<std::string> locked;   // changing, but the firmware marks the feature unchangeable
};

// Works on bits already read and sends nothing. Without a changeable mask no feature can end up in
// `locked`.
Plan PlanChange(config::TFeatureFlags current, const std::optional<config::TFeatureFlags>& changeable,
                selection::TFlagChange change, Report& report) {
    Plan plan;
    // Clear is applied before Set, so a bit in both ends up set, and bits outside the feature mask
    // are dropped. Within the mask, current 0101 with Clear 0001 and Set 0010 gives 0110.
    plan.wanted = static_cast<config::TFeatureFlags>(((current & ~change.Clear) | change.Set) & config::FeatureFlagMask);
    nlohmann::json features = nlohmann::json::object();
    for (const Feature& feature : Features) {
        if (((change.Set | change.Clear) & feature.disableFlag) == 0) continue;
        const bool onNow = (current & feature.disableFlag) == 0;
        const bool onAfter = (plan.wanted & feature.disableFlag) == 0;
        const char* now = onNow ? "on" : "off";
        const char* after = onAfter ? "on" : "off";
        nlohmann::json state = {{"from", onNow}, {"to", onAfter}};
        // The key is left out when the mask is unknown, so a missing key does not read as "not
        // changeable".
        if (changeable) state["changeable"] = (*changeable & feature.disableFlag) != 0;
        if (onNow == onAfter) {
            plan.unchanged.push_back(feature.name);
            report.Line(std::string(feature.name) + ": " + now + " (unchanged)");
        } else {
            plan.changing.push_back(feature.name);
            report.Line(std::string(feature.name) + ": " + now + " -> " + after);
            // Only a feature that would really move counts as locked: asking for the state it
            // already has is no reason to refuse.
            if (changeable && (*changeable & feature.disableFlag) == 0) plan.locked.push_back(feature.name);
        }
        features[feature.jsonName] = state;
    }
    report.Document()["changes"] = features;
    return plan;
}

// What the careful write read, sent and read back, as far as it got.
void ShowWrite(const selection::TPageWrite& write, bool dryRun, Report& report) {
    nlohmann::json& document = report.Document();
    if (!write.Built()) return;
    report.Line(std::string(dryRun ? "would send" : "sent") + ": MODE SELECT(6) [" + Hex(write.Cdb) +
                "] parameter list [" + Hex(write.ParameterList) + "]");
    document["written_flags"] = write.WrittenFlags;
    document["mode_select_cdb"] = Hex(write.Cdb);
    document["parameter_list"] = Hex(write.ParameterList);
    // A dry run has no result to read back, so the flags shown are the ones the page holds now.
    if (dryRun) {
        ShowFlags(write.Current.Flags(), report);
        return;
    }
    document["write_ok"] = write.WriteOk;
    document["read_back_ok"] = write.ReadBack->Ok;
    if (write.ReadBack->Ok) ShowFlags(write.ReadBack->Flags(), report);
    // The saved page is an optional extra read: without it neither saved key appears, and its
    // flags are given only if the read succeeded.
    if (write.Saved) {
        document["saved_read_ok"] = write.Saved->Ok;
        if (write.Saved->Ok) {
            report.Line("saved flags: " + FlagByteText(write.Saved->Flags()));
            document["saved_flags"] = write.Saved->Flags();
        }
    }
}

// The host learns of some features only when it enumerates the bridge again:
// until then the system, and the list, still show the bridge as it was.
void ShowWhenChangesApply(config::TFeatureFlags before, config::TFeatureFlags after, bool saved, Report& report) {
    nlohmann::json replug = nlohmann::json::array();
    for (const Feature& feature : Features) {
        // The exclusive or leaves just the bits that differ, so a feature written with its old
        // value is not announced.
        if (((before ^ after) & feature.disableFlag) == 0 || feature.takesEffect != FeatureTakesEffect::NextPlugIn) {
            continue;
        }
        report.Line(std::string(feature.name) +
                    ": the change takes effect when the bridge is next plugged in; until then the list shows it as "
                    "before" +
                    (saved ? "" : " (written without the save-pages bit, it is lost if the bridge loses power)"));
        replug.push_back(feature.jsonName);
    }
    report.Document()["takes_effect_on_replug"] = replug;
}

}  // namespace

// Splits the feature mask into the wanted bits and all the others. The halves never overlap and
// together cover the mask, so the result does not depend on the flags the bridge has now.
selection::TFlagChange ChangeTo(config::TFeatureFlags wanted) {
    return {static_cast<config::TFeatureFlags>(wanted & config::FeatureFlagMask),
            static_cast<config::TFeatureFlags>(~wanted & config::FeatureFlagMask)};
}

ExitStatus WriteFeatureChange(const device::TDeviceEntry& entry, ident::TChipCode chipCode,
                              selection::TFlagChange change, const Invocation& invocation, Report& report,
                              FailureWatch& watch) {
    nlohmann::json& document = report.Document();
    // These keys are set before the first possible return, so every outcome reports them; the
    // later steps overwrite what they change.
    document["dry_run"] = invocation.dryRun;
    document["save_pages"] = !invocation.noSave;
    document["flash_prepared"] = false;
    document["flash_preparation"] = ident::NeedsFlashPreparation(chipCode) ? "skipped" : "not_needed";
    document["written"] = false;
    // Refused before the first read, so without --force an unidentified chip gets no command from
    // here at all.
    if (chipCode == 0 && !invocation.force) {
        return report.Fail(ExitStatus::Usage,
                           "the chip was not identified (chip code 0): it may be no bridge of the family, or one that "
                           "does not answer as one, and its page 0x20 may mean something else; nothing was written "
                           "(--force writes all the same)");
    }

    // Everything the decision needs is read before anything is written.
    watch.Clear();
    const selection::TPageRead current = selection::ReadPage(entry, CurrentValues);
    if (!current.Ok) {
        return FailCommand(ExitStatus::DeviceFailed, "reading the configuration page failed", watch,
                               "; nothing was written", report);
    }
    report.Line("flags before: " + FlagByteText(current.Flags()));
    document["flags_before"] = current.Flags();
    // An empty text means the page is well formed. --force does not get past this check, unlike
    // the ones for the chip code, the mask and locked features.
    if (const std::string problem = config::ConfigPageProblem(current.ModeData); !problem.empty()) {
        return report.Fail(ExitStatus::DeviceFailed, "the page read is no well-formed configuration page (" +
                                                         problem + "); nothing was written");
    }
    // Drops what the first read left in the watch, so that a failure reported below is not
    // explained by an earlier command.
    watch.Clear();
    const selection::TPageRead mask = selection::ReadPage(entry, ChangeableValues);
    if (!mask.Ok && !invocation.force) {
        return FailCommand(ExitStatus::DeviceFailed,
                               "reading which features the firmware lets change (page control 1) failed", watch,
                               "; nothing was written (--force writes without the check)", report);
    }
    // With --force a failed mask read leaves this empty, which switches the locked check off
    // instead of treating the features as locked.
    const std::optional<config::TFeatureFlags> changeable =
        mask.Ok ? std::optional<config::TFeatureFlags>(mask.Flags()) : std::nullopt;
    if (changeable) document["changeable_flags"] = *changeable;
    const Plan plan = PlanChange(current.Flags(), changeable, change, report);
    if (!plan.locked.empty() && !invocation.force) {
        return report.Fail(ExitStatus::Usage, Names(plan.locked) + " cannot be changed on this bridge's firmware; "
                                                                   "nothing was written (--force writes all the same)");
    }

    // A page as wanted still needs the write when the change is to be saved
    // and the saved page differs.
    const bool currentAsWanted = (current.Flags() & config::FeatureFlagMask) == plan.wanted;
    std::optional<selection::TPageRead> saved;
    if (currentAsWanted && !invocation.noSave) saved = selection::ReadPage(entry, SavedValues);
    // A saved page that was not read raises no objection, while one whose read failed counts as
    // not as wanted, so the write goes ahead. With current flags as wanted and --no-save in
    // effect, nothing is read and nothing written.
    const bool savedAsWanted = !saved || (saved->Ok && (saved->Flags() & config::FeatureFlagMask) == plan.wanted);
    // Returns ahead of the flash preparation, so a run with nothing to change does not touch the
    // flash either.
    if (currentAsWanted && savedAsWanted) {
        report.Line("nothing to change: nothing was written");
        ShowFlags(current.Flags(), report);
        return ExitStatus::Done;
    }
    if (currentAsWanted) report.Line("the saved page differs: written again to save it");

    // As the window has prepared the flash by the time Run is pressed.
    if (ident::NeedsFlashPreparation(chipCode)) {
        if (invocation.dryRun) {
            ShowFlashSkipped("dry run", report);
        } else {
            // The outcome is only reported: the page write below follows whatever it was.
            ShowFlashPreparation(ident::PrepareFlash(entry.DevicePath, chipCode), report);
        }
    }
    watch.Clear();
    // Takes the change itself, not the bits planned above. What is reported from here on comes
    // from the flags this call read and wrote, not from the first read.
    const selection::TPageWrite write =
        selection::WriteFeaturesCarefully(entry, change, !invocation.noSave, invocation.dryRun);
    ShowWrite(write, invocation.dryRun, report);
    // Tells only whether the write command succeeded; it can be true although a later read-back
    // makes the run fail.
    document["written"] = write.WriteOk;
    const std::string failure = write.Failure();
    if (failure.empty()) {
        // Left out of a dry run, where no change was made that could take effect.
        if (!invocation.dryRun) ShowWhenChangesApply(write.Current.Flags(), write.WrittenFlags, !invocation.noSave, report);
        return ExitStatus::Done;
    }
    using Outcome = selection::TPageWrite::Outcome;
    // Only these outcomes come from a failed command, so only they are reported together with the
    // watch; any other failure is told by its text alone.
    const bool commandFailed = write.Result == Outcome::ReadFailed || write.Result == Outcome::WriteFailed ||
                               write.Result == Outcome::ReadBackFailed || write.Result == Outcome::SavedReadFailed;
    if (!commandFailed) return report.Fail(ExitStatus::DeviceFailed, failure);
    return FailCommand(ExitStatus::DeviceFailed, failure, watch, "", report);
}

}  // namespace qx::cli

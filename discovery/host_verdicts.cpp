/*
 * Compares the features saved in the bridge's configuration with what the host reports, and gives
 * each a verdict with its reason. `JudgeFeatures` turns each disable flag into an on/off value and
 * hands it with the same `HostFacts` to one judge per feature. The judges read nothing from the
 * system and keep no state. Their tests run from missing facts to specific causes, so the first
 * one that applies supplies the reason, and a later test may rely on what earlier ones ruled out.
 */
#include "discovery/host_verdicts.h"

#include <cstdio>

namespace qx::discovery::host {
namespace {

constexpr double SuperSpeedMbps = 5000;
constexpr const char* ModuleParameterFile = "/sys/module/usb_storage/parameters/quirks";

// The flags disable features, so a clear bit means on: a saved value of 0 turns all five features
// on.
bool IsOn(config::TFeatureFlags saved, config::TFeatureFlags flag) { return (saved & flag) == 0; }

// `%g` drops trailing zeros, so 1.5 gives "1.5 Mbit/s" and 480 gives "480 Mbit/s".
std::string SpeedText(double mbps) {
    char text[32];
    std::snprintf(text, sizeof text, "%g Mbit/s", mbps);
    return text;
}

// On Linux, whatever is not `Uas` is named usb-storage, so callers must deal with `None` and
// `Other` first, as `JudgeUasp` does.
std::string DriverName(const HostFacts& facts, StorageDriver driver) {
    if (facts.system == HostSystem::Windows) return facts.service;
    return driver == StorageDriver::Uas ? "uas" : "usb-storage";
}

std::string UasHint(const HostFacts& facts) {
    if (facts.system != HostSystem::Linux) return "";
    return "to keep uas off this bridge on this host alone: usb-storage.quirks=" + facts.vendorId + ":" +
           facts.productId + ":u on the kernel command line";
}

FeatureVerdict JudgeUasp(bool on, const HostFacts& facts) {
    FeatureVerdict v{config::FlagDisableUasp, Verdict::Unknown, "", ""};
    // An absent driver fact and a known lack of a driver both stay `Unknown`; this test also makes
    // the dereference below valid.
    if (!facts.driver || *facts.driver == StorageDriver::None) {
        v.why = facts.system == HostSystem::Windows ? "the service of the bridge's USB device is not known"
                                                    : "no driver is bound to the bridge's mass-storage interface";
        return v;
    }
    const StorageDriver driver = *facts.driver;
    if (driver == StorageDriver::Other) {
        v.why = "another driver has the interface: " + facts.otherDriver;
        return v;
    }
    const std::string name = DriverName(facts, driver);
    if (driver == StorageDriver::Uas) {
        v.hint = UasHint(facts);
        // With the feature saved as off, a uas driver means the bridge still runs with what it
        // offered at its last plug-in, so the change is pending rather than ineffective.
        v.verdict = on ? Verdict::InEffect : Verdict::WaitingForPlugIn;
        v.why = on ? name + " has the bridge" : name + " has the bridge: it offers UAS until it is next plugged in";
        return v;
    }
    // From here the driver is mass storage. That is the wanted result when the feature is off; the
    // remaining tests explain why it is not uas although the feature is on.
    if (!on) {
        v.verdict = Verdict::InEffect;
        v.why = name + " has the bridge (bulk-only)";
        return v;
    }
    if (facts.system == HostSystem::Windows) {
        v.verdict = Verdict::WaitingForPlugIn;
        v.why = name + " has the bridge: it offered no UAS when it was plugged in";
        return v;
    }
    // This asks whether the fact is known, not whether it is true. An unread descriptor keeps the
    // verdict `Unknown`; the value itself is tested next.
    if (!facts.offersUas) {
        v.why = name + " has the bridge; its descriptors cannot be read to tell whether it offers UAS";
        return v;
    }
    if (!*facts.offersUas) {
        v.verdict = Verdict::WaitingForPlugIn;
        v.why = name + " has the bridge: it offered no UAS setting when it was plugged in";
        return v;
    }
    // The bridge offers UAS and the host still chose bulk-only, so plugging it in again would not
    // help. The quirk's place only selects the explanation, not the verdict.
    v.verdict = Verdict::WithoutEffect;
    switch (facts.uasQuirk) {
        case UasQuirkPlace::ModuleParameter:
            v.why = name + " has the bridge because of a u quirk for " + facts.vendorId + ":" + facts.productId +
                    " in " + ModuleParameterFile;
            break;
        case UasQuirkPlace::KernelCommandLine:
            v.why = name + " has the bridge because of a u quirk for " + facts.vendorId + ":" + facts.productId +
                    " on the kernel command line (usb-storage.quirks)";
            break;
        case UasQuirkPlace::None:
            v.why = name + " has the bridge though it offers UAS: the kernel's own list or a host controller without "
                           "streams";
            break;
    }
    return v;
}

// A unit the bridge presents when the feature is on: the host sees it or not.
FeatureVerdict JudgeUnit(config::TFeatureFlags flag, bool on, const HostFacts& facts, const std::optional<bool>& present,
                         const char* unit) {
    FeatureVerdict v{flag, Verdict::Unknown, "", ""};
    if (!present) {
        v.why = facts.system == HostSystem::Windows ? "the device nodes behind the bridge cannot be read"
                                                    : "the SCSI units behind the interface cannot be read";
        return v;
    }
    // Agreement either way is in effect, including a disabled unit that is absent. Off but present
    // gives "the host still sees the ..."; on but absent gives "the host sees no ...", both
    // waiting for a plug-in.
    if (on == *present) {
        v.verdict = Verdict::InEffect;
        v.why = std::string(*present ? "the host sees the " : "the host sees no ") + unit;
    } else {
        v.verdict = Verdict::WaitingForPlugIn;
        v.why = std::string(*present ? "the host still sees the " : "the host sees no ") + unit +
                " until the bridge is next plugged in";
    }
    return v;
}

std::string EnabledStates(const LinkPowerFacts& lpm) {
    const bool u1 = lpm.u1Enabled.value_or(false);
    const bool u2 = lpm.u2Enabled.value_or(false);
    // "U2" is also the result when neither state is enabled, so the caller must rule that case out
    // first.
    return u1 && u2 ? "U1 and U2" : u1 ? "U1" : "U2";
}

FeatureVerdict JudgeU1U2(bool on, const HostFacts& facts) {
    FeatureVerdict v{config::FlagDisableU1U2, Verdict::Unknown, "", ""};
    if (facts.system == HostSystem::Windows) {
        v.why = "Windows does not tell whether it enables U1/U2";
        return v;
    }
    if (!facts.speedMbps) {
        v.why = "the link's speed cannot be read";
        return v;
    }
    const LinkPowerFacts& lpm = facts.linkPower;
    // Set ahead of the tests because most of the returns below are host or link limits; the
    // unreadable case and the final success overwrite it.
    v.verdict = Verdict::WithoutEffect;
    // Checked before the LPM facts, since a slower link has no U1/U2 whatever the host allows. At
    // 480 with a SuperSpeed peer the reason reads "the link runs at 480 Mbit/s (USB 2 fallback)".
    if (*facts.speedMbps < SuperSpeedMbps) {
        v.why = "the link runs at " + SpeedText(*facts.speedMbps) +
                (IsUsb2Fallback(facts) ? " (USB 2 fallback)" : "") + "; U1/U2 are SuperSpeed link states";
        return v;
    }
    // An unread quirk counts as not set, so the later tests still get their turn.
    if (lpm.noLpmQuirk.value_or(false)) {
        v.why = "usbcore's NO_LPM quirk is set for the device (quirks)";
        return v;
    }
    if (!lpm.filesPresent) {
        v.why = "the host gives it no LPM (power/usb3_hardware_lpm_u1 and _u2 are absent: the host controller or the "
                "device's BOS offers none)";
        return v;
    }
    // Comparing the optional with false holds only for a known refusal. One unread or permitted
    // state is enough to go on to the enabled states.
    if (lpm.permitU1 == false && lpm.permitU2 == false) {
        v.why = "the port's usb3_lpm_permit allows neither U1 nor U2";
        return v;
    }
    // Both values must be known before they are dereferenced below, so one unreadable state makes
    // the whole verdict `Unknown`, even if the other is enabled.
    if (!lpm.u1Enabled || !lpm.u2Enabled) {
        v.verdict = Verdict::Unknown;
        v.why = "power/usb3_hardware_lpm_u1 or _u2 cannot be read";
        return v;
    }
    if (!*lpm.u1Enabled && !*lpm.u2Enabled) {
        v.why = "the host keeps U1 and U2 disabled for it";
        return v;
    }
    v.verdict = Verdict::InEffect;
    // The verdict describes the host's side: with the feature off it is still in effect, because
    // the bridge is then the one refusing the states.
    v.why = on ? "the host enables " + EnabledStates(lpm)
               : "the host enables " + EnabledStates(lpm) + ", which the bridge is set to refuse";
    return v;
}

FeatureVerdict JudgeAutoPower(bool on, const HostFacts& facts) {
    // The bridge acts on this setting by itself, so the verdict is fixed and the host's facts only
    // extend the reason. If `power/control` is unknown on Linux, nothing is added.
    FeatureVerdict v{config::FlagDisableAutoPower, Verdict::InEffect, "", ""};
    v.why = on ? "the bridge powers the drive down on its own" : "the bridge keeps the drive powered";
    const RuntimePowerFacts& runtime = facts.runtimePower;
    if (facts.system == HostSystem::Windows) {
        v.why += "; whether Windows suspends it is not known";
    } else if (runtime.control) {
        if (*runtime.control == PowerControl::On) {
            v.why += "; the host never suspends it (power/control on)";
        } else if (runtime.driverAutosuspend.value_or(false)) {
            v.why += "; the host suspends it too when idle (power/control auto)";
        } else {
            v.why += "; its driver does not let the host suspend it";
        }
    }
    return v;
}

}  // namespace

bool IsUsb2Fallback(const HostFacts& facts) {
    // Only exactly 480 counts, so a link at 12 is no fallback here, and an unknown peer is taken
    // as none.
    return facts.speedMbps && *facts.speedMbps == 480 && facts.superSpeedPeer.value_or(false);
}

std::array<FeatureVerdict, 5> JudgeFeatures(config::TFeatureFlags savedPage, const HostFacts& facts) {
    // Callers receive the results in this fixed order: auto power, U1/U2, UASP, CD-ROM, enclosure.
    // Each verdict also carries its flag, so it can be identified without its position.
    return {JudgeAutoPower(IsOn(savedPage, config::FlagDisableAutoPower), facts),
            JudgeU1U2(IsOn(savedPage, config::FlagDisableU1U2), facts),
            JudgeUasp(IsOn(savedPage, config::FlagDisableUasp), facts),
            JudgeUnit(config::FlagDisableCdrom, IsOn(savedPage, config::FlagDisableCdrom), facts, facts.cdromUnit,
                      "CD-ROM unit"),
            JudgeUnit(config::FlagDisableSes, IsOn(savedPage, config::FlagDisableSes), facts, facts.enclosureUnit,
                      "enclosure unit")};
}

const char* VerdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::InEffect: return "in effect";
        case Verdict::WaitingForPlugIn: return "waiting for the next plug-in";
        case Verdict::WithoutEffect: return "without effect on this host";
        // `Unknown` leaves the switch and shares the final return, which also covers a value
        // outside the enum.
        case Verdict::Unknown: break;
    }
    return "not known";
}

const char* VerdictJsonName(Verdict verdict) {
    switch (verdict) {
        case Verdict::InEffect: return "in_effect";
        case Verdict::WaitingForPlugIn: return "waiting_for_plug_in";
        case Verdict::WithoutEffect: return "without_effect";
        case Verdict::Unknown: break;
    }
    return "unknown";
}

}  // namespace qx::discovery::host

/*
 * Presents what the host does with a bridge, both as text lines and as JSON. The small helpers
 * word single facts and keep an unknown one apart from a false or zero one: text says "not
 * readable" or "not known", JSON holds null. ShowHostView ties the parts together: it prints the
 * facts if asked, has JudgeFeatures compare them with the saved page, and sends the verdicts to
 * the report's lines and its JSON document. The caller should have put the device object into that
 * document beforehand, since assigning it later would drop the verdicts.
 */
#include "cli/bridge/host_view.h"

#include <cstdio>

#include "cli/bridge/features.h"

namespace qx::cli {
namespace {

using namespace discovery::host;

// "none" is a known state, no driver; an unknown driver is an empty optional, which callers handle
// before calling. Both callers here print facts.otherDriver in place of "other".
const char* DriverJson(StorageDriver driver) {
    switch (driver) {
        case StorageDriver::MassStorage: return "usb-storage";
        case StorageDriver::Uas: return "uas";
        case StorageDriver::Other: return "other";
        case StorageDriver::None: break;
    }
    return "none";
}

// Calls name only when there is a value, so the naming functions need no case for unknown.
template <typename T, typename Name>
nlohmann::json Optional(const std::optional<T>& value, Name name) {
    return value ? nlohmann::json(name(*value)) : nlohmann::json(nullptr);
}

template <typename T>
nlohmann::json Optional(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

const char* ControlName(PowerControl control) { return control == PowerControl::Auto ? "auto" : "on"; }

const char* StatusName(RuntimeStatus status) {
    switch (status) {
        case RuntimeStatus::Active: return "active";
        case RuntimeStatus::Suspended: return "suspended";
        case RuntimeStatus::Suspending: return "suspending";
        case RuntimeStatus::Resuming: return "resuming";
        case RuntimeStatus::Error: return "error";
        case RuntimeStatus::Unsupported: break;
    }
    return "unsupported";
}

// Returns a null pointer for no quirk. Callers must test it before building a string or JSON value
// from it.
const char* QuirkJson(UasQuirkPlace place) {
    switch (place) {
        case UasQuirkPlace::ModuleParameter: return "module_parameter";
        case UasQuirkPlace::KernelCommandLine: return "kernel_command_line";
        case UasQuirkPlace::None: break;
    }
    return nullptr;
}

// Words a three-state fact: true gives yes, false gives no, and empty gives "not readable" rather
// than passing for false.
std::string Known(const std::optional<bool>& value, const char* yes, const char* no) {
    return value ? (*value ? yes : no) : "not readable";
}

std::string Hex(int value) {
    // Room for "0x", five digits and the terminator; snprintf cuts anything longer instead of
    // overrunning. 98 gives "0x62".
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
    return text;
}

std::string DriverLine(const HostFacts& facts) {
    std::string line = "driver: ";
    // Windows is described by its service name alone, so this branch returns before the protocol,
    // UAS setting and quirk parts.
    if (facts.system == HostSystem::Windows) {
        if (!facts.driver) return line + "service not known";
        const char* kind = *facts.driver == StorageDriver::Uas           ? " (UAS)"
                           : *facts.driver == StorageDriver::MassStorage ? " (bulk-only)"
                                                                         : " (another driver)";
        return line + "service " + facts.service + kind;
    }
    if (!facts.driver) return line + "not readable";
    // With the uas driver, protocol 0x62 and UAS offered this gives "driver: uas (interface
    // protocol 0x62; UAS setting offered)". The protocol and the setting can each be unreadable
    // without losing the rest of the line.
    line += *facts.driver == StorageDriver::Other ? facts.otherDriver : DriverJson(*facts.driver);
    line += " (interface protocol " + (facts.interfaceProtocol ? Hex(*facts.interfaceProtocol) : "not readable");
    line += "; UAS setting " + Known(facts.offersUas, "offered", "not offered") + ")";
    if (facts.uasQuirk == UasQuirkPlace::ModuleParameter) line += "; u quirk in /sys/module/usb_storage/parameters/quirks";
    if (facts.uasQuirk == UasQuirkPlace::KernelCommandLine) line += "; u quirk on the kernel command line";
    return line;
}

std::string SpeedLine(const HostFacts& facts) {
    const bool windows = facts.system == HostSystem::Windows;
    if (!facts.speedMbps) return windows ? "speed: not known" : "speed: not readable";
    char text[32];
    // %g drops needless zeros: 480 prints as "480 Mbit/s" and 1.5 as "1.5 Mbit/s".
    std::snprintf(text, sizeof text, "%g Mbit/s", *facts.speedMbps);
    if (!IsUsb2Fallback(facts)) return std::string("speed: ") + text;
    return std::string("speed: ") + text +
           (windows ? " (USB 2 fallback: the port can do SuperSpeed)" : " (USB 2 fallback: the port has a SuperSpeed peer)");
}

std::string LinkPowerLine(const HostFacts& facts) {
    const LinkPowerFacts& lpm = facts.linkPower;
    // Tested before filesPresent, so that Windows is never said to lack files that only Linux has.
    if (facts.system == HostSystem::Windows) return "U1/U2: not known on Windows";
    if (!lpm.filesPresent) return "U1/U2: the host gives no LPM (no power/usb3_hardware_lpm_u1, _u2)";
    std::string line = "U1/U2: U1 " + Known(lpm.u1Enabled, "enabled", "disabled") + ", U2 " +
                       Known(lpm.u2Enabled, "enabled", "disabled");
    // The port part appears once either permit is known, and an unknown one then counts as not
    // permitted. U1 true with U2 unknown gives "port permits U1", both true give "U1 and U2", and
    // false with unknown gives "neither".
    if (lpm.permitU1 || lpm.permitU2) {
        line += "; port permits " + std::string(lpm.permitU1.value_or(false) ? "U1" : "") +
                (lpm.permitU1.value_or(false) && lpm.permitU2.value_or(false) ? " and " : "") +
                (lpm.permitU2.value_or(false) ? "U2" : "") +
                (!lpm.permitU1.value_or(false) && !lpm.permitU2.value_or(false) ? "neither" : "");
    }
    if (lpm.noLpmQuirk.value_or(false)) line += "; usbcore NO_LPM quirk";
    return line;
}

std::string RuntimeLine(const HostFacts& facts) {
    const RuntimePowerFacts& runtime = facts.runtimePower;
    // The conversion to std::string is needed for the first "+": a literal cannot be added to a
    // plain character pointer.
    return "runtime power: control " + (runtime.control ? std::string(ControlName(*runtime.control)) : "not readable") +
           ", status " + (runtime.status ? std::string(StatusName(*runtime.status)) : "not readable") +
           ", driver autosuspend " + Known(runtime.driverAutosuspend, "supported", "not supported") +
           "; disk start/stop on system suspend " + Known(facts.startStop.systemSuspend, "yes", "no") +
           ", on runtime suspend " + Known(facts.startStop.runtimeSuspend, "yes", "no");
}

}  // namespace

// Gives five lines in a fixed order whatever is known; a missing fact changes the wording, not the
// number of lines.
std::vector<std::string> HostFactLines(const HostFacts& facts) {
    std::vector<std::string> lines{DriverLine(facts), SpeedLine(facts), LinkPowerLine(facts)};
    lines.push_back(facts.system == HostSystem::Linux ? RuntimeLine(facts) : "runtime power: not known on Windows");
    lines.push_back("units: CD-ROM " + Known(facts.cdromUnit, "present", "absent") + ", enclosure " +
                    Known(facts.enclosureUnit, "present", "absent"));
    return lines;
}

// The keys are the same for every bridge, with null for what is unknown, so a reader need not test
// for missing keys; "service" alone depends on the system. lpm.files_present is null on Windows,
// where false would wrongly suggest that the files were looked for.
nlohmann::json HostFactsJson(const HostFacts& facts) {
    const LinkPowerFacts& lpm = facts.linkPower;
    nlohmann::json json = {
        {"system", facts.system == HostSystem::Windows ? "windows" : "linux"},
        {"driver", facts.driver ? nlohmann::json(*facts.driver == StorageDriver::Other ? facts.otherDriver
                                                                                        : DriverJson(*facts.driver))
                                : nlohmann::json(nullptr)},
        {"interface_protocol", Optional(facts.interfaceProtocol)},
        {"offers_uas", Optional(facts.offersUas)},
        {"uas_quirk", QuirkJson(facts.uasQuirk) ? nlohmann::json(QuirkJson(facts.uasQuirk)) : nlohmann::json(nullptr)},
        {"speed_mbps", Optional(facts.speedMbps)},
        {"superspeed_peer", Optional(facts.superSpeedPeer)},
        {"usb2_fallback", IsUsb2Fallback(facts)},
        {"lpm",
         {{"files_present", facts.system == HostSystem::Windows ? nlohmann::json(nullptr) : nlohmann::json(lpm.filesPresent)},
          {"u1", Optional(lpm.u1Enabled)},
          {"u2", Optional(lpm.u2Enabled)},
          {"permit_u1", Optional(lpm.permitU1)},
          {"permit_u2", Optional(lpm.permitU2)},
          {"no_lpm_quirk", Optional(lpm.noLpmQuirk)}}},
        {"runtime_power",
         {{"control", Optional(facts.runtimePower.control, ControlName)},
          {"status", Optional(facts.runtimePower.status, StatusName)},
          {"driver_autosuspend", Optional(facts.runtimePower.driverAutosuspend)}}},
        {"disk_start_stop",
         {{"system_suspend", Optional(facts.startStop.systemSuspend)},
          {"runtime_suspend", Optional(facts.startStop.runtimeSuspend)}}},
        {"cdrom_unit", Optional(facts.cdromUnit)},
        {"enclosure_unit", Optional(facts.enclosureUnit)},
    };
    if (facts.system == HostSystem::Windows) json["service"] = facts.service;
    return json;
}

std::vector<std::string> VerdictLines(const FeatureVerdict& verdict) {
    // Stays "?" when no entry of Features has exactly the verdict's flag, so the verdict is still
    // shown.
    std::string name = "?";
    for (const Feature& feature : Features) {
        if (feature.disableFlag == verdict.flag) name = feature.name;
    }
    std::vector<std::string> lines{name + ": " + VerdictText(verdict.verdict) + ": " + verdict.why};
    if (!verdict.hint.empty()) lines.push_back("  " + verdict.hint);
    return lines;
}

nlohmann::json VerdictsJson(const std::array<FeatureVerdict, 5>& verdicts) {
    // Starts as an object so that the result is {} rather than null if nothing matches. Unlike in
    // VerdictLines, a verdict whose flag matches no feature is left out, as it would have no key.
    nlohmann::json json = nlohmann::json::object();
    for (const FeatureVerdict& verdict : verdicts) {
        for (const Feature& feature : Features) {
            if (feature.disableFlag != verdict.flag) continue;
            json[feature.jsonName] = {{"verdict", VerdictJsonName(verdict.verdict)},
                                      {"why", verdict.why},
                                      {"hint", verdict.hint.empty() ? nlohmann::json(nullptr) : nlohmann::json(verdict.hint)}};
        }
    }
    return json;
}

void ShowHostView(const ListedDevice& listed, const std::optional<config::TFeatureFlags>& savedPage, bool everyFact,
                  Report& report) {
    if (!listed.host) return;
    if (everyFact) {
        report.Line("host:");
        for (const std::string& line : HostFactLines(*listed.host)) report.Line("  " + line);
    }
    // operator[] creates missing objects on the way, and the verdicts join the facts already
    // stored there. The reference is used after further report calls, so those must not replace
    // the device object.
    nlohmann::json& host = report.Document()["device"]["host"];
    if (!savedPage) {
        report.Line("host: no verdicts (the saved page could not be read)");
        // An explicit null tells "not judged" from a device without host facts, for which this
        // function adds nothing.
        host["verdicts"] = nullptr;
        return;
    }
    const std::array<FeatureVerdict, 5> verdicts = JudgeFeatures(*savedPage, *listed.host);
    for (const FeatureVerdict& verdict : verdicts) {
        // Only the text is shortened here; the JSON below receives all verdicts in both modes.
        if (!everyFact && verdict.verdict == Verdict::InEffect) continue;
        for (const std::string& line : VerdictLines(verdict)) report.Line("host: " + line);
    }
    host["verdicts"] = VerdictsJson(verdicts);
}

}  // namespace qx::cli

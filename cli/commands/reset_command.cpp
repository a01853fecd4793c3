/*
 * Sets a bridge's features to the bridge's own default values. The refusals come first, then the
 * default page is read and checked, and only a well-formed one is handed to WriteFeatureChange,
 * the write step. The result of the write goes through ReconnectAfterWrite, which gives the final
 * exit status.
 */
#include "cli/steps/command_support.h"
#include "cli/commands/commands.h"
#include "cli/steps/feature_write.h"
#include "cli/steps/reconnect_after_write.h"
#include "cli/steps/write_in_use.h"
#include "selection/page_read.h"

namespace qx::cli {
namespace {

constexpr std::int32_t DefaultValues = 2;

}  // namespace

// The defaults are the bridge's own (page control 2), read before the write.
ExitStatus RunReset(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch,
                    PortSystem* ports) {
    StartWriteReport(invocation, report);
    if (const auto refused = RefuseIndexWhileUnexamined(devices, invocation.device, report)) return *refused;
    ExitStatus status = ExitStatus::Done;
    const std::optional<ChosenBridge> chosen = ChooseAndIdentify(devices, invocation.device, report, watch, status);
    if (!chosen) return status;
    // Asked before the write, so a reconnect that can't be done is refused while the bridge is
    // still unchanged.
    if (const auto refused = RefuseReconnectBeforeWrite(devices, chosen->index, invocation, ports, report)) return *refused;
    const device::TDeviceEntry& entry = devices.Entry(chosen->index);
    // From here on the watch holds only failures of the page read, which is what FailCommand
    // reports.
    watch.Clear();
    const selection::TPageRead defaults = selection::ReadPage(entry, DefaultValues);
    if (!defaults.Ok) {
        return FailCommand("reading the default page failed", watch, "; nothing was written",
                           report);
    }
    // Defaults that are no well-formed page are no flags to show or write.
    if (const std::string problem = defaults.Problem(); !problem.empty()) {
        return report.Fail(ExitStatus::DeviceFailed,
                           selection::MalformedPageText(problem) + " when the default values were read; nothing was written");
    }
    report.Line("default flags: " + FlagByteText(defaults.Flags()));
    // The document holds the number and the line its hex form: 5 here is "0x05" above.
    report.Document()["default_flags"] = defaults.Flags();
    // The target is the whole default flag byte. InUseBeforeWrite is an argument, so it is
    // evaluated before the write step starts.
    status = WriteFeatureChange(entry, devices.Listed(chosen->index), chosen->chip, ChangeTo(defaults.Flags()),
                                InUseBeforeWrite(devices.Listed(chosen->index), invocation, ports), invocation,
                                report, watch);
    return ReconnectAfterWrite(status, devices, chosen->index, invocation, ports, report, watch);
}

}  // namespace qx::cli

#include "cli/bridge/features.h"
#include "cli/commands/commands.h"
#include "cli/steps/command_support.h"

namespace qx::cli {

// A query for scripts: standard output carries the values alone, one a line
// in the order asked, so `$(qxbridge get SERIAL cdrom)` is "on" or "off".
// What status says around them (device, chip) stays in the JSON document;
// warnings and failures still go to standard error. Sends what status sends
// without --prepare-flash: identification and the current page's read.
ExitStatus RunGet(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch) {
    report.DropLines();
    ExitStatus status = ExitStatus::Done;
    const std::optional<int> index = ChooseAndShowDevice(devices, invocation.device, report, status);
    if (!index) return status;
    watch.Clear();
    std::optional<ExitStatus> unopened;
    constexpr std::int32_t CurrentValues = 0;
    const selection::TSelection selected =
        selection::SelectDevice(devices.Entry(*index), selection::FlashPolicy::Skip, [&](const auto&) -> std::optional<std::int32_t> {
            unopened = FailIfNotOpened(watch.First(), report);
            if (unopened) return std::nullopt;
            watch.Clear();  // a failure from here on is the page read's
            return CurrentValues;
        });
    if (unopened) return *unopened;
    ShowChip(selected.ChipCode, report);
    if (!selected.Page->Ok) return FailCommand("reading the configuration page failed", watch, "", report);
    if (const std::string problem = selected.Page->Problem(); !problem.empty()) {
        return report.Fail(ExitStatus::DeviceFailed, selection::MalformedPageText(problem));
    }
    const config::TFeatureFlags flags = selected.Page->Flags();
    nlohmann::json values = nlohmann::json::object();
    std::string text;
    for (const Feature* feature : invocation.queried) {
        const char* value = (flags & feature->disableFlag) == 0 ? "on" : "off";
        values[feature->jsonName] = value;
        text += std::string(value) + "\n";
    }
    report.Document()["page"] = "current";
    report.Document()["values"] = values;
    if (!report.IsJson()) report.Raw(text);
    return ExitStatus::Done;
}

}  // namespace qx::cli

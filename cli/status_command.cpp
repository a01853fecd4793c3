/*
 * Reports one bridge's state: its recorded protection, chip, flash preparation and configuration
 * page. The record is shown before the device is selected, so it is told even when the device then
 * cannot be opened. Selection calls back into this code for the page control, and the outcome is
 * sorted into not opened, read failed, malformed page or values to show.
 */
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/flash_protection.h"
#include "cli/mode_data_dump.h"
#include "cli/page_backup.h"

namespace qx::cli {

// A query: without --prepare-flash nothing is sent that changes the bridge.
ExitStatus RunStatus(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch) {
    ExitStatus status = ExitStatus::Done;
    const std::optional<int> index = ChooseAndShowDevice(devices, invocation.device, report, status);
    if (!index) return status;
    const ProtectionRecords records(invocation.recordDirectory);
    ShowRecordedProtection({records, devices.Listed(*index).instanceId}, report);

    const selection::FlashPolicy flash =
        invocation.prepareFlash ? selection::FlashPolicy::Prepare : selection::FlashPolicy::Skip;
    watch.Clear();
    // Set inside the callback and tested before selected.Page is touched, since no page control
    // was handed over in that case.
    std::optional<ExitStatus> unopened;
    const selection::TSelection selected = selection::SelectDevice(
        devices.Entry(*index), flash, [&](const auto&) -> std::optional<std::int32_t> {
            // The watch was cleared just before selection, so its first failure belongs to this
            // device.
            unopened = FailIfNotOpened(watch.First(), report);
            if (unopened) return std::nullopt;
            watch.Clear();  // a failure from here on is the page read's
            return invocation.pageControl;
        });
    if (unopened) return *unopened;
    ShowChipAndFlash(selected, "status only reads; --prepare-flash prepares it", report);
    report.Document()["page_control"] = invocation.pageControl;
    if (!selected.Page->Ok) {
        return FailCommand("reading the configuration page failed", watch, "", report);
    }
    // A read can succeed and still bring a malformed page, so this check comes before Flags() is
    // used.
    if (const std::string problem = selected.Page->Problem(); !problem.empty()) {
        return report.Fail(ExitStatus::DeviceFailed, selection::MalformedPageText(problem));
    }
    ShowPageValues(selected.Page->Flags(), invocation.pageControl, report);
    if (invocation.hex) {
        ShowModeData(PageControlName(invocation.pageControl), *selected.Page, report, report.Document()["hex"]);
    }
    return ExitStatus::Done;
}

}  // namespace qx::cli

/*
 * Reads a bridge's configuration page and shows it with chip, flash and host details, for one
 * chosen device or for all bridges in turn. Both routes go through ShowStatus, which selects the
 * device, reads the requested page and has WarnIfSavedPageDiffers compare the current and saved
 * pages. The FailureWatch is shared, so it is cleared before each stage whose failure must be told
 * apart. For all bridges, each one fills its own Report part, and the failures are summed up at
 * the end.
 */
#include "cli/bridge/bridges.h"
#include "cli/bridge/host_view.h"
#include "cli/steps/command_support.h"
#include "cli/commands/commands.h"
#include "cli/steps/flash_protection.h"
#include "cli/bridge/mode_data_dump.h"
#include "cli/files/page_backup.h"
#include "cli/bridge/page_difference.h"
#include "cli/steps/unexamined.h"
#include "cli/output/printable_text.h"
#include "discovery/device_list_line.h"

namespace qx::cli {

namespace {

// Shown with the current or the saved values, the other page is read too:
// one that the bridge does not report, or that is malformed, says nothing.
// Returns the saved page's flags, which the host view judges; read for that
// alone when neither page was shown and the host tells its side.
std::optional<config::TFeatureFlags> WarnIfSavedPageDiffers(const device::TDeviceEntry& entry,
                                                            const selection::TPageRead& shown,
                                                            std::int32_t pageControl, bool hostView, Report& report) {
    constexpr std::int32_t CurrentValues = 0;
    constexpr std::int32_t SavedValues = 3;
    // The shown page is the saved one here, so only the current page is read, and the warning
    // still gets them in the order current, saved. The saved flags are returned even when the
    // current page cannot be read.
    if (pageControl == SavedValues) {
        const std::optional<config::TFeatureFlags> saved = shown.Flags();
        const selection::TPageRead current = selection::ReadPage(entry, CurrentValues);
        if (current.Ok && current.Problem().empty()) WarnPagesDiffer(current.Flags(), shown.Flags(), report);
        return saved;
    }
    // With page control 1 and no host side this returns without another device read. With a host
    // side the saved flags are fetched, but not compared, since the shown page is not the current
    // one.
    if (pageControl != CurrentValues && !hostView) return std::nullopt;
    const selection::TPageRead saved = selection::ReadPage(entry, SavedValues);
    if (!saved.Ok || !saved.Problem().empty()) return std::nullopt;
    if (pageControl == CurrentValues) WarnPagesDiffer(shown.Flags(), saved.Flags(), report);
    return saved.Flags();
}

ExitStatus ShowStatus(const DeviceTable& devices, int index, const Invocation& invocation, Report& report,
                      FailureWatch& watch) {
    const ProtectionRecords records(invocation.recordDirectory);
    const ListedDevice& listed = devices.Listed(index);
    ShowRecordedProtection({records, listed.instanceId, listed.usbPort}, report);
    // A release the query was asked for is recorded as a write's is.
    std::string unrecorded;
    // Stays empty without --prepare-flash. The lambda below holds references to records, listed
    // and unrecorded, so these must outlive the SelectDevice call.
    selection::FlashPreparer prepare;
    if (invocation.prepareFlash) {
        prepare = [&](const char* devicePath, ident::TChipCode chip) {
            return PrepareFlashRecorded(devicePath, {records, listed.instanceId, listed.usbPort, chip, ""}, unrecorded);
        };
    }
    watch.Clear();
    // The callback can return only a page control or nothing, so the exit status of a failed open
    // leaves it through this variable.
    std::optional<ExitStatus> unopened;
    const selection::TSelection selected = selection::SelectDevice(
        devices.Entry(index), prepare, [&](const auto&) -> std::optional<std::int32_t> {
            unopened = FailIfNotOpened(watch.First(), report);
            if (unopened) return std::nullopt;
            watch.Clear();  // a failure from here on is the page read's
            return invocation.pageControl;
        });
    // Must come before selected.Page is used: after a failed open the callback gave no page
    // control, and the code below dereferences the page without a check.
    if (unopened) return *unopened;
    ShowChipAndFlash(selected, "status only reads; --prepare-flash prepares it", report);
    // Kept for the end instead of returned at once, so the flags are still shown. A page that
    // fails to read or is malformed returns first with its own failure.
    const std::optional<FlashStepFailure> unrecordedRelease =
        selected.Flash ? ShowRecordedRelease(*selected.Flash, records.Kept() && !listed.instanceId.empty(), unrecorded,
                                             invocation.device.value_or(""), report)
                       : std::nullopt;
    report.Document()["page_control"] = invocation.pageControl;
    if (!selected.Page->Ok) {
        return FailCommand("reading the configuration page failed", watch, "", report);
    }
    if (const std::string problem = selected.Page->Problem(); !problem.empty()) {
        return report.Fail(ExitStatus::DeviceFailed, selection::MalformedPageText(problem));
    }
    ShowPageValues(selected.Page->Flags(), invocation.pageControl, report);
    const std::optional<config::TFeatureFlags> saved = WarnIfSavedPageDiffers(
        devices.Entry(index), *selected.Page, invocation.pageControl, listed.host.has_value(), report);
    ShowHostView(listed, saved, false, report);
    if (invocation.hex) {
        ShowModeData(PageControlName(invocation.pageControl), *selected.Page, report, report.Document()["hex"]);
    }
    if (unrecordedRelease) return report.Fail(unrecordedRelease->kind, unrecordedRelease->text);
    return ExitStatus::Done;
}

// Every bridge once, each in a part of its own: a failure on one bridge is
// told in its part and does not keep the others from being shown.
ExitStatus RunStatusAll(const DeviceTable& devices, const Invocation& invocation, Report& report,
                        FailureWatch& watch) {
    const std::vector<CommandFailure>& unexamined = devices.UnexaminedCandidates();
    ReportUnexamined(devices, report);
    nlohmann::json bridges = nlohmann::json::array();
    std::vector<std::string> failed;
    std::optional<ErrorKind> firstKind;
    // A group's first entry stands for its bridge, and the number of groups is the total given in
    // the failure text.
    const std::vector<std::vector<int>> groups = BridgeGroups(devices);
    for (const std::vector<int>& group : groups) {
        if (!bridges.empty()) report.Line("");
        Report part = report.Part();
        ShowDevice(devices, group.front(), part);
        const ExitStatus status = ShowStatus(devices, group.front(), invocation, part, watch);
        part.Document()["exit_status"] = static_cast<int>(status);
        if (status != ExitStatus::Done) {
            // The block keeps its failure, so the text shows which bridge failed and how.
            part.Line("failed: " + part.Document().value("error", std::string("the status could not be read")));
            const device::TDeviceEntry& entry = devices.Entry(group.front());
            const std::string serial = discovery::ListedSerial(entry);
            failed.push_back(PrintableText(serial.empty() ? std::string(entry.DevicePath) : serial));
            // The first failure that has a kind sets the kind for the whole run; later ones only
            // add their names.
            if (!firstKind) firstKind = part.FailedKind();
        }
        // Moves the document out of the part, so the exit status and error text above have to be
        // handled first.
        bridges.push_back(std::move(part.Document()));
    }
    // Stored before the checks below, so a run that ends in failure still carries the part of each
    // bridge.
    report.Document()["bridges"] = bridges;
    // Failed bridges are reported ahead of unexamined candidates. If two of three groups fail, the
    // text reads "status failed on 2 of 3 bridges" with both names in brackets.
    if (!failed.empty()) {
        std::string names;
        for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
        return report.Fail(firstKind.value_or(ErrorKind::DeviceFailed),
                           "status failed on " + std::to_string(failed.size()) + " of " +
                               std::to_string(groups.size()) + (groups.size() == 1 ? " bridge" : " bridges") + " (" +
                               names + ")");
    }
    if (!unexamined.empty()) {
        return report.Fail(ErrorKindOf(unexamined.front()),
                           std::to_string(unexamined.size()) +
                               (unexamined.size() == 1 ? " candidate" : " candidates") + " could not be examined");
    }
    // Checked last, so that "no device found" is not said while a candidate could not be examined.
    if (groups.empty()) {
        return report.Fail(ErrorKind::NoDevice, std::string("no device found (") + discovery::NoDeviceLine + ")");
    }
    return ExitStatus::Done;
}

}  // namespace

// A query: without --prepare-flash nothing is sent that changes the bridge.
ExitStatus RunStatus(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch) {
    if (invocation.all) return RunStatusAll(devices, invocation, report, watch);
    ExitStatus status = ExitStatus::Done;
    const std::optional<int> index = ChooseAndShowDevice(devices, invocation.device, report, status);
    if (!index) return status;
    return ShowStatus(devices, *index, invocation, report, watch);
}

}  // namespace qx::cli

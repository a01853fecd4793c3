/*
 * Saves a bridge's configuration as JSON text, to a file or standard output. The chosen device is
 * identified first, then its four pages are read; a malformed page or an unread current page ends
 * the run with nothing written, while the other three may be missing at the price of a warning.
 * The text is built once and then serves the report document, the dry run and the write alike. The
 * failure watch is cleared ahead of identification and again ahead of the page reads, so the
 * failure it holds belongs to the stage being judged.
 */
#include "cli/steps/command_support.h"
#include "cli/commands/commands.h"
#include "cli/files/file_output.h"
#include "cli/files/page_backup.h"
#include "selection/page_read.h"

namespace qx::cli {
namespace {

// The mode data of each page control; none where the read failed. A page
// read that is no well-formed page sets `problem` and is not kept.
std::array<std::optional<BackedUpModeData>, 4> ReadPages(const device::TDeviceEntry& entry, std::string& problem) {
    std::array<std::optional<BackedUpModeData>, 4> pages;
    for (int pageControl = 0; pageControl < 4; ++pageControl) {
        const selection::TPageRead page = selection::ReadPage(entry, pageControl);
        // The first problem wins: later pages are still read, but neither checked nor kept, since
        // the caller gives up on the whole backup.
        if (page.Ok && problem.empty()) problem = page.Problem();
        if (page.Ok && problem.empty()) {
            BackedUpModeData kept{};
            // The count comes from the destination array, so ModeData must hold at least that many
            // bytes.
            std::copy_n(page.ModeData, kept.size(), kept.begin());
            pages[static_cast<std::size_t>(pageControl)] = kept;
        }
    }
    return pages;
}

}  // namespace

ExitStatus RunBackup(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch) {
    // The check of an existing FILE was made, and told when passed over, before the run.
    if (!report.Document().contains("forced")) report.Document()["forced"] = nlohmann::json::array();
    const bool toStandardOutput = invocation.file == "-";
    // Must come before the device is shown: with "-" the backup text has standard output to
    // itself, and an earlier line would end up in front of the JSON.
    if (toStandardOutput) report.LinesToStandardError();
    ExitStatus status = ExitStatus::Done;
    const std::optional<int> index = ChooseAndShowDevice(devices, invocation.device, report, status);
    if (!index) return status;
    const device::TDeviceEntry& entry = devices.Entry(*index);
    nlohmann::json& document = report.Document();
    document["file"] = invocation.file;
    document["dry_run"] = invocation.dryRun;

    PageBackup backup;
    watch.Clear();
    backup.identity = IdentityOf(entry, ident::IdentifyChip(entry));
    backup.devicePath = entry.DevicePath;
    if (const std::optional<ExitStatus> unopened = FailIfNotOpened(watch.First(), report)) return *unopened;
    watch.Clear();
    std::string problem;
    backup.pages = ReadPages(entry, problem);
    // Tested before the current page, because a malformed page is also left empty and would
    // otherwise be reported as a failed read.
    if (!problem.empty()) {
        return report.Fail(ExitStatus::DeviceFailed, selection::MalformedPageText(problem) + "; no backup was written");
    }
    if (!backup.pages[0]) {
        return FailCommand("reading the current page failed", watch,
                           "; no backup was written", report);
    }
    for (int pageControl = 1; pageControl < 4; ++pageControl) {
        if (!backup.pages[static_cast<std::size_t>(pageControl)]) {
            report.Warn("page_read_failed", std::string("the ") + PageControlName(pageControl) +
                        " page could not be read; the backup holds none");
        }
    }
    const std::string text = BackupJson(backup);
    document["backup"] = nlohmann::json::parse(text);
    if (invocation.dryRun) {
        report.Line("would write " + invocation.file + ":");
        // Needs text that ends in a newline, so that find succeeds for the last line too. "a\nb\n"
        // gives lines at 0 and 2, then start is 4, the size, and the loop ends; without the last
        // newline, npos + 1 would wrap to 0.
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            report.Line(text.substr(start, end - start));
            start = end + 1;
        }
        return ExitStatus::Done;
    }
    if (toStandardOutput) {
        report.Raw(text);
    } else if (const std::optional<std::string> problem = WriteFileWhole(invocation.file, text, invocation.Forces(Check::ExistingFile))) {
        // The error kind hangs on the ending of WriteFileWhole's message, so that wording and this
        // test must change together.
        const bool exists = problem->ends_with(": it exists");
        return report.Fail(exists ? ErrorKind::FileExists : ErrorKind::Usage,
                           *problem + (exists ? " (--force replaces it)" : ""));
    }
    report.Line("written: " + (toStandardOutput ? std::string("standard output") : invocation.file));
    document["written"] = true;
    return ExitStatus::Done;
}

}  // namespace qx::cli

/*
 * Picks out devices that failed to answer and are missing from the device table, then turns them
 * into warnings, JSON or an exit status. Unexamined builds the list; ReportUnexamined takes such a
 * list and only warns, while FailUnexamined ends in a failure status.
 */
#include "cli/unexamined.h"

#include <algorithm>

#include "cli/command_support.h"
#include "cli/printable_text.h"

namespace qx::cli {

std::vector<CommandFailure> Unexamined(const DeviceTable& devices, const FailureWatch& watch) {
    std::vector<CommandFailure> unexamined;
    for (const CommandFailure& failure : watch.Unanswered()) {
        bool listed = false;
        for (int index = 0; index < devices.Count() && !listed; ++index) {
            // The comparison is exact, letter case included, and the loop stops at the first
            // match.
            listed = device::FieldText(devices.Entry(index).DevicePath) == failure.path;
        }
        if (!listed) unexamined.push_back(failure);
    }
    return unexamined;
}

void ReportUnexamined(const std::vector<CommandFailure>& unexamined, Report& report) {
    nlohmann::json entries = nlohmann::json::array();
    for (const CommandFailure& failure : unexamined) {
        const std::string words = DescribeFailure(failure);
        report.Warn("not_examined", "not examined: " + PrintableText(failure.path) + ": " + words);
        entries.push_back({{"path", failure.path}, {"error_kind", ErrorKindName(ErrorKindOf(failure))}, {"words", words}});
    }
    // Set even for an empty list, which gives an empty array.
    report.Document()["unavailable"] = entries;
}

std::optional<ExitStatus> FailUnexamined(const std::vector<CommandFailure>& unexamined, Report& report) {
    if (unexamined.empty()) return std::nullopt;
    // Only the first failure decides the status; later ones are not mentioned here.
    const CommandFailure& first = unexamined.front();
    if (const std::optional<ExitStatus> unopened = FailIfNotOpened(first, report)) return unopened;
    report.Document()["failure"] = FailureJson(first);
    return report.Fail(ErrorKindOf(first), PrintableText(first.path) + " could not be examined: " + DescribeFailure(first));
}

}  // namespace qx::cli

/*
 * Keeps the unanswered failures whose paths the device table does not list, and turns them into
 * text lines, a JSON array or the run's final failure. The line and JSON forms read the candidates
 * stored in the table, while FailUnexamined takes a list from its caller.
 */
#include "cli/steps/unexamined.h"

#include <algorithm>

#include "cli/steps/command_support.h"
#include "cli/output/printable_text.h"

namespace qx::cli {

std::vector<CommandFailure> Unexamined(const DeviceTable& devices, const FailureWatch& watch) {
    std::vector<CommandFailure> unexamined;
    for (const CommandFailure& failure : watch.Unanswered()) {
        bool listed = false;
        for (int index = 0; index < devices.Count() && !listed; ++index) {
            // The paths must match exactly as text; one match ends the inner loop and drops the
            // failure.
            listed = device::FieldText(devices.Entry(index).DevicePath) == failure.path;
        }
        if (!listed) unexamined.push_back(failure);
    }
    return unexamined;
}

std::string UnexaminedLine(const DeviceTable& devices, std::size_t k) {
    // at() throws when `k` is not below the number of candidates.
    const CommandFailure& failure = devices.UnexaminedCandidates().at(k);
    return "not examined: " + PrintableText(failure.path) + ": " + DescribeFailure(failure);
}

void ReportUnexamined(const DeviceTable& devices, Report& report) {
    // Made as an array from the start, because a default json value would come out as null when
    // there are no candidates.
    nlohmann::json entries = nlohmann::json::array();
    const std::vector<CommandFailure>& unexamined = devices.UnexaminedCandidates();
    for (std::size_t k = 0; k < unexamined.size(); ++k) {
        const CommandFailure& failure = unexamined[k];
        report.Warn("not_examined", UnexaminedLine(devices, k));
        // The index is null unless the table holds the whole list.
        entries.push_back({{"path", failure.path},
                           {"index", devices.WholeList() ? nlohmann::json(devices.UnexaminedIndex(k)) : nlohmann::json(nullptr)},
                           {"error_kind", ErrorKindName(ErrorKindOf(failure))},
                           {"words", DescribeFailure(failure)}});
    }
    report.Document()["unavailable"] = entries;
}

std::optional<ExitStatus> FailUnexamined(const std::vector<CommandFailure>& unexamined, Report& report) {
    if (unexamined.empty()) return std::nullopt;
    const CommandFailure& first = unexamined.front();
    // A path that did not open has its own ending; other failures are described below, and only
    // the first one decides the status.
    if (const std::optional<ExitStatus> unopened = FailIfNotOpened(first, report)) return unopened;
    report.Document()["failure"] = FailureJson(first);
    return report.Fail(ErrorKindOf(first), PrintableText(first.path) + " could not be examined: " + DescribeFailure(first));
}

}  // namespace qx::cli

#include "cli/commands/commands.h"
#include "cli/bridge/device_description.h"
#include "cli/output/printable_text.h"
#include "cli/steps/unexamined.h"
#include "discovery/device_list_line.h"

namespace qx::cli {

ExitStatus RunList(const DeviceTable& devices, Report& report) {
    // Each line in the place of its index, a candidate left out among them.
    std::vector<std::string> lines(static_cast<std::size_t>(devices.IndexCount()));
    nlohmann::json entries = nlohmann::json::array();
    for (int index = 0; index < devices.Count(); ++index) {
        lines[static_cast<std::size_t>(devices.IndexOf(index))] = PrintableText(devices.Listed(index).line);
        entries.push_back(EntryJson(devices, index));
    }
    const std::vector<CommandFailure>& unexamined = devices.UnexaminedCandidates();
    for (std::size_t k = 0; k < unexamined.size(); ++k) {
        lines[static_cast<std::size_t>(devices.UnexaminedIndex(k))] = UnexaminedLine(devices, k);
    }
    for (std::size_t index = 0; index < lines.size(); ++index) report.Line(std::to_string(index) + " " + lines[index]);
    report.Document()["devices"] = entries;
    ReportUnexamined(devices, report);
    if (devices.Count() > 0) return ExitStatus::Done;
    // Nothing listed is no proof of no bridge when a candidate could not be asked.
    if (!unexamined.empty()) {
        return report.Fail(ErrorKindOf(unexamined.front()),
                           "no device listed: " + std::to_string(unexamined.size()) +
                               (unexamined.size() == 1 ? " candidate" : " candidates") + " could not be examined");
    }
    return report.Fail(ErrorKind::NoDevice, std::string("no device found (") + discovery::NoDeviceLine + ")");
}

}  // namespace qx::cli

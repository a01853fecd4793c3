/*
 * Prints a numbered line for each listed device and gathers the same devices as JSON entries; an
 * empty table ends with NoDevice.
 */
#include "cli/commands.h"
#include "cli/device_description.h"
#include "cli/printable_text.h"
#include "discovery/device_list_line.h"

namespace qx::cli {

ExitStatus RunList(const DeviceTable& devices, Report& report) {
    nlohmann::json entries = nlohmann::json::array();
    for (int index = 0; index < devices.Count(); ++index) {
        report.Line(std::to_string(index) + " " + PrintableText(devices.Listed(index).line));
        entries.push_back(EntryJson(devices, index));
    }
    // Set before the check for an empty table, so the document holds an array even then.
    report.Document()["devices"] = entries;
    if (devices.Count() > 0) return ExitStatus::Done;
    report.Line(discovery::NoDeviceLine);
    return ExitStatus::NoDevice;
}

}  // namespace qx::cli

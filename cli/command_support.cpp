#include "cli/command_support.h"

#include <cstdio>

#include "cli/device_description.h"
#include "cli/features.h"
#include "discovery/device_list_line.h"

namespace qx::cli {

std::optional<int> FindDevice(const DeviceTable& devices, const std::string& device, Report& report,
                              ExitStatus& status) {
    if (devices.Count() == 0) {
        status = report.Fail(ExitStatus::NoDevice, std::string("no device found (") + discovery::NoDeviceLine + ")");
        return std::nullopt;
    }
    const std::optional<int> index = devices.Find(device);
    if (!index) {
        status = report.Fail(ExitStatus::NoDevice, "no device \"" + device + "\": `list` shows devices 0 to " +
                                                       std::to_string(devices.Count() - 1));
    }
    return index;
}

void ShowDevice(const DeviceTable& devices, int index, Report& report) {
    const discovery::TDeviceEntry& entry = devices.Entry(index);
    report.Line("device: " + std::to_string(index) + " " + discovery::DeviceListLine(entry));
    report.Line(std::string("path: ") + entry.DevicePath);
    report.Document()["device"] = EntryJson(index, entry);
}

std::string FlagByteText(config::TFeatureFlags flags) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", flags);
    return text;
}

void ShowStatus(ident::TChipCode chip, config::TFeatureFlags flags, Report& report) {
    report.Line("chip: " + std::to_string(chip));
    report.Line("flags: " + FlagByteText(flags));
    nlohmann::json features;
    for (const Feature& feature : Features) {
        const bool on = (flags & feature.disableFlag) == 0;
        report.Line(std::string(feature.name) + ": " + (on ? "on" : "off"));
        features[feature.jsonName] = on;
    }
    report.Document()["flags"] = flags;
    report.Document()["features"] = features;
}

}  // namespace qx::cli

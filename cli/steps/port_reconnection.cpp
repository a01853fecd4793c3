/*
 * Resets a bridge's USB port and follows the bridge until the host lists it again. RefuseReconnect
 * runs first and changes nothing: it looks for a reason not to reset, across the listed units that
 * share the port. ReconnectBridge then takes a picture of the USB device, sends the reset through
 * PortSystem, rediscovers until FindAgain matches that picture, and compares descriptors, speed
 * and block devices before and after. A bridge that comes back with neither descriptors nor speed
 * changed still ends in failure, since the reset then gained nothing.
 */
#include "cli/steps/port_reconnection.h"

#include <algorithm>

#include "cli/bridge/host_view.h"
#include "cli/steps/command_support.h"
#include "discovery/host_verdicts.h"
#include "platform/backend.h"
#include "selection/page_read.h"

namespace qx::cli {
namespace {

constexpr std::uint32_t PollMs = 250;
constexpr std::int32_t SavedValues = 3;

// Whether `now` is the bridge `before` was: by its IDs and serial, or, for a
// bridge without a serial, by the port it hangs on.
bool SameBridge(const UsbPortDevice& before, const UsbPortDevice& now) {
    if (now.vendorId != before.vendorId || now.productId != before.productId) return false;
    // The port is not compared when there is a serial, so such a bridge may come back elsewhere. A
    // device that had no serial and now shows one is not taken for the same bridge.
    return before.serial ? now.serial == before.serial : !now.serial && now.port == before.port;
}

// Reads the leading number, so "480" gives 480. Text without a number, or a number out of range,
// makes stod throw and counts as 0, which keeps an unknown earlier speed from ever looking like
// USB 3.
double SpeedOf(const std::string& text) {
    try {
        return std::stod(text);
    } catch (const std::exception&) {
        return 0;
    }
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    // The space goes before every name but the first, so two names give "a b" with nothing to
    // trim.
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text.empty() ? "none" : text;
}

struct Found {
    int index;
    UsbPortDevice device;
};

// The entry of the same kind as the one reset (its disk, CD-ROM or
// enclosure interface) on the bridge `before` was, once its block devices
// are there; none while it is not.
std::optional<Found> FindAgain(const DeviceTable& devices, const UsbPortDevice& before, const ListedDevice& was,
                               PortSystem& system) {
    for (int index = 0; index < devices.Count(); ++index) {
        const ListedDevice& listed = devices.Listed(index);
        if (listed.usbPort.empty() || listed.interfaceClass != was.interfaceClass) continue;
        // An entry can be listed before its block devices exist, so one that had some before is
        // passed over until it has some again. An entry that had none, such as an enclosure, is
        // not held up by this.
        if (!was.volumes.empty() && listed.volumes.empty()) continue;
        // The device may have left the port since discovery listed it, so the port is read afresh
        // and may give none. The device read here is what ReconnectBridge compares with the
        // earlier one.
        const std::optional<UsbPortDevice> now = system.DeviceOn(listed.usbPort);
        if (now && SameBridge(before, *now)) return Found{index, *now};
    }
    return std::nullopt;
}

}  // namespace

ExitStatus RefuseReconnectHere(bool simulatedPc, Report& report) {
    return report.Fail(ErrorKind::Usage,
                       simulatedPc ? "the simulated PC has no USB port to reset: a port reset runs on Linux, on the "
                                     "machine's own bridges or on the simulated Linux desk (--simulate=linux)"
                                   : "reconnect is not available on Windows yet: unplug the bridge and plug it in again");
}

std::optional<ExitStatus> RefuseReconnect(const DeviceTable& devices, int index, PortSystem* system, bool simulatedPc,
                                          Report& report) {
    // This must come before any use of `system`, which is null where no port can be reset.
    if (system == nullptr) return RefuseReconnectHere(simulatedPc, report);
    const std::string& port = devices.Listed(index).usbPort;
    if (port.empty() || !system->DeviceOn(port)) {
        return report.Fail(ErrorKind::DeviceFailed,
                           "the device is no USB device whose port can be reset; nothing was done");
    }
    // Asked before ExclusiveHolds, so a run without the rights ends here and opens no node.
    if (!platform::System().IsProcessElevated()) {
        return report.Fail(ErrorKind::DeviceFailed,
                           "a port reset needs root (CAP_SYS_RAWIO and write access to the bridge's node under "
                           "/dev/bus/usb): run qxbridge with sudo; nothing was done");
    }
    std::vector<std::string> reasons;
    std::vector<std::string> examined;
    // Units of one bridge can report the same holder, so a reason already in the list is not added
    // again.
    const auto add = [&reasons](const std::string& reason) {
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(reason);
    };
    for (int each = 0; each < devices.Count(); ++each) {
        const ListedDevice& listed = devices.Listed(each);
        if (listed.usbPort != port) continue;
        for (const std::string& reason : listed.inUse) add(reason);
        for (const std::string& reason : system->ExclusiveHolds(listed.exclusiveOpenAsks)) add(reason);
        // Cut to the last part of the path to match the bare names of BlockDevicesOn: "/dev/sdb"
        // becomes "sdb". Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps
        // the whole name.
        for (const std::string& volume : listed.volumes) examined.push_back(volume.substr(volume.rfind('/') + 1));
    }
    // What remains are blocks on this port that belong to no listed entry. Their use is unknown,
    // so each one alone is enough to refuse the reset.
    for (const std::string& block : system->BlockDevicesOn(port)) {
        if (std::find(examined.begin(), examined.end(), block) == examined.end()) {
            reasons.push_back(block + " (a unit of the bridge whose use the tool does not examine)");
        }
    }
    if (reasons.empty()) return std::nullopt;
    report.Document()["in_use_reasons"] = reasons;
    return report.Fail(ErrorKind::RefusedInUse,
                       "refused: the bridge is in use (" + InUseText(reasons) +
                           "); a port reset takes its disks away under whatever uses them. Unmount, close or stop "
                           "what holds them first; nothing was done");
}

ExitStatus ReconnectBridge(const DeviceTable& devices, int index, unsigned waitSeconds, PortSystem& system,
                           Report& report, FailureWatch& watch) {
    const ListedDevice& was = devices.Listed(index);
    // Read before the reset, because this is the state that everything after it is compared with.
    const std::optional<UsbPortDevice> before = was.usbPort.empty() ? std::nullopt : system.DeviceOn(was.usbPort);
    if (!before) {
        return report.Fail(ErrorKind::DeviceFailed, "the device is no USB device whose port can be reset; nothing was done");
    }
    // A reference into the report's document, so fields set further down land there directly. A
    // missing serial is written as null, not as an empty string.
    nlohmann::json& document = report.Document()["reconnect"];
    document = {{"port", before->port},       {"vendor_id", before->vendorId}, {"product_id", before->productId},
                {"serial", before->serial ? nlohmann::json(*before->serial) : nlohmann::json()},
                {"node", before->node},       {"block_devices_before", was.volumes}};
    report.Line("bridge: " + before->vendorId + ":" + before->productId + " serial " + before->serial.value_or("none") +
                " on port " + before->port);
    if (!before->serial) {
        report.Line("the bridge has no serial: it is found again by its port path " + before->port +
                    " alone, so it must stay in that port");
    }
    if (const std::string problem = system.ResetPort(*before); !problem.empty()) {
        return report.Fail(ErrorKind::DeviceFailed, problem + "; nothing was sent to the bridge");
    }
    report.Line("port reset sent to " + before->node);

    std::optional<Found> found;
    // A table apart from `devices`, because `was` refers into `devices` and is still needed after
    // the rediscovery.
    DeviceTable now;
    // Looks first and checks the limit afterwards, so there is a look even with a wait of 0. With
    // 1 second it looks at 0, 250, 500, 750 and 1000 ms of pauses: five looks, four pauses.
    for (std::uint32_t waited = 0;; waited += PollMs) {
        now = DeviceTable();
        system.Rediscover(now, report);
        found = FindAgain(now, *before, was, system);
        if (found) break;
        if (waited >= waitSeconds * 1000U) {
            document["came_back"] = false;
            return report.Fail(ErrorKind::DeviceFailed,
                               "the bridge did not come back within " + std::to_string(waitSeconds) +
                                   " s; unplug it and plug it in again");
        }
        if (!system.Pause(PollMs)) {
            document["came_back"] = false;
            return report.Fail(ErrorKind::Interrupted, "the wait for the bridge was ended by a stop");
        }
    }
    document["came_back"] = true;
    const ListedDevice& listed = now.Listed(found->index);
    const bool descriptorsChanged = found->device.descriptors != before->descriptors;
    const bool speedChanged = found->device.speed != before->speed;
    document["descriptors_changed"] = descriptorsChanged;
    document["speed_mbps"] = found->device.speed;
    document["block_devices"] = listed.volumes;
    report.Line(std::string("descriptors: ") + (descriptorsChanged ? "changed" : "unchanged"));
    if (listed.host) {
        for (const std::string& line : HostFactLines(*listed.host)) {
            if (line.rfind("driver:", 0) == 0 || line.rfind("speed:", 0) == 0) report.Line(line);
        }
    }
    // Only a drop across 5000 Mbit/s counts: 5000 to 480 warns, 10000 to 5000 does not.
    const bool fellToUsb2 = SpeedOf(before->speed) >= 5000 && SpeedOf(found->device.speed) < 5000;
    document["fell_to_usb2"] = fellToUsb2;
    if (fellToUsb2) {
        report.Warn("usb2_speed", "the bridge came back at USB 2 speed (" + found->device.speed + " Mbit/s, was " +
                                      before->speed +
                                      "); unplug it and plug it in again, into a USB 3 port with a USB 3 cable");
    }
    report.Line("block devices: " + Joined(listed.volumes));
    // The lists are compared in order, and the old names are shown only when something differs,
    // for example after sdb came back as sdc.
    if (listed.volumes != was.volumes) {
        report.Line("block devices were: " + Joined(was.volumes) + " (new names: use these from now on)");
    }
    // The bridge may have new instance IDs after the reset, so the watch is given those of the new
    // table before the page is read through it.
    watch.KnowDevices(now.InstanceIds());
    watch.Clear();
    const selection::TPageRead saved = selection::ReadPage(now.Entry(found->index), SavedValues);
    // The verdicts need both sides: what the host says of the bridge and a saved page that was
    // read without a problem. If either is lacking, the verdict lines and the document's "host"
    // are left out, but the status does not change.
    if (listed.host && saved.Ok && saved.Problem().empty()) {
        const auto verdicts = discovery::host::JudgeFeatures(saved.Flags(), *listed.host);
        for (const auto& verdict : verdicts) {
            for (const std::string& line : VerdictLines(verdict)) report.Line(line);
        }
        document["host"] = HostFactsJson(*listed.host);
        document["host"]["features"] = VerdictsJson(verdicts);
    } else {
        report.Line("the host view's verdicts are left out: the saved page could not be read");
    }
    // Either change is enough for success. This comes last, so the report already holds what was
    // found, and "came_back" is true even though the run ends in failure.
    if (!descriptorsChanged && !speedChanged) {
        return report.Fail(ErrorKind::DeviceFailed,
                           "nothing changed: the bridge presents itself as before, so its firmware takes the saved "
                           "page only at power-on; it keeps its old state until it is powered off and on (unplug it "
                           "and plug it in again)");
    }
    return ExitStatus::Done;
}

}  // namespace qx::cli

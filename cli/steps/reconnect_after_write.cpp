/*
 * Ties the port reset to a write, in two steps around it. RefuseReconnectBeforeWrite asks for the
 * refusal while nothing has been written yet, and ReconnectAfterWrite resets only when the write's
 * report shows that the saved page holds the change.
 */
#include "cli/steps/reconnect_after_write.h"

namespace qx::cli {
namespace {

// The saved page holds what the run wanted: the save was read back as
// written, or nothing needed writing because the saved page, read, already
// held it.
bool SavedPageConfirmed(const nlohmann::json& document) {
    // A missing key counts against confirmation: "saved_verified" is then taken as false,
    // "written" as true and "save_pages" as false. A "saved_verified" that is present but false
    // also rules out the second way.
    if (document.value("saved_verified", false)) return true;
    return !document.value("written", true) && document.value("save_pages", false) &&
           !document.contains("saved_verified");
}

}  // namespace

std::optional<ExitStatus> RefuseReconnectBeforeWrite(const DeviceTable& devices, int index,
                                                     const Invocation& invocation, PortSystem* ports, Report& report) {
    if (!invocation.reconnect) return std::nullopt;
    // `simulate` only picks the wording for a null `ports`; a simulated Linux machine has ports
    // and is examined like a real one.
    return RefuseReconnect(devices, index, ports, invocation.simulate, report);
}

ExitStatus ReconnectAfterWrite(ExitStatus written, const DeviceTable& devices, int index, const Invocation& invocation,
                               PortSystem* ports, Report& report, FailureWatch& watch) {
    if (!invocation.reconnect || written != ExitStatus::Done || ports == nullptr) return written;
    const ListedDevice& listed = devices.Listed(index);
    if (invocation.dryRun) {
        const std::optional<UsbPortDevice> device = ports->DeviceOn(listed.usbPort);
        const std::string node = device ? device->node : std::string();
        report.Line("would reconnect: a port reset of " + node + " (port " + listed.usbPort + ") after the write, " +
                    "then a wait of at most " + std::to_string(invocation.waitSeconds) + " s for the bridge");
        report.Document()["reconnect"] = {{"would_reset", true}, {"port", listed.usbPort}, {"node", node}};
        return written;
    }
    // Reads what the write left in the report, so this must run after the write has filled it in.
    if (!SavedPageConfirmed(report.Document())) {
        report.Document()["reconnect"] = {{"would_reset", false}};
        return report.Fail(ErrorKind::DeviceFailed,
                           "the saved page could not be confirmed, so the bridge was not reconnected: it would start "
                           "again from a page not known to hold the change");
    }
    report.Line("reconnecting: the saved page holds the change");
    // This status replaces `written`, so a write that succeeded can still end in DeviceFailed when
    // the bridge does not come back or comes back unchanged.
    return ReconnectBridge(devices, index, invocation.waitSeconds, *ports, report, watch);
}

}  // namespace qx::cli

/*
 * Puts back the flash protection that a record says is still released. The bridge is identified
 * first, because the record check needs its chip beside its instance ID and USB port, and a record
 * that is refused stops the run before the put-back.
 */
#include "cli/steps/command_support.h"
#include "cli/commands/commands.h"
#include "cli/steps/flash_protection.h"

namespace qx::cli {

// The put-back a write does first, alone: no page is read or written.
ExitStatus RunPutBack(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch) {
    ExitStatus status = ExitStatus::Done;
    const std::optional<ChosenBridge> chosen = ChooseAndIdentify(devices, invocation.device, report, watch, status);
    if (!chosen) return status;
    const ListedDevice& listed = devices.Listed(chosen->index);
    const ProtectionRecords records(invocation.recordDirectory);
    const FlashRecordKeeping keeping{records, listed.instanceId, listed.usbPort, chosen->chip, invocation.applyRecord};
    std::optional<ProtectionRecord> pending;
    if (const auto refused = CheckRecordBeforeWrite(keeping, false, report, pending)) {
        return report.Fail(refused->kind, refused->text);
    }
    // No record is a success, so the command can be run again without harm to its exit status.
    if (!pending) {
        report.Line("flash protection: no record of a released flash for this bridge; nothing was sent");
        return ExitStatus::Done;
    }
    // Drops what identification left in the watch, so the failure reported below is the put-back's
    // own.
    watch.Clear();
    if (const auto left = PutBackRecordedProtection(devices.Entry(chosen->index).DevicePath, *pending, report)) {
        return FailCommand(left->kind, left->text, watch.First(), "", report);
    }
    return ExitStatus::Done;
}

}  // namespace qx::cli

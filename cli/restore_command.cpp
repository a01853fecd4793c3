/*
 * Writes the feature flags of a page backup to a chosen device. The device is chosen and the file
 * loaded, then the chip is identified, as its code is part of the identity compared with the
 * backup's. A mismatch ends the run unless force is given, and what passes goes to
 * WriteFeatureChange.
 */
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/feature_write.h"
#include "cli/page_backup.h"

namespace qx::cli {

// The file is read before the device is asked anything, and the device is
// checked against the file's identity before anything is written.
ExitStatus RunRestore(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch) {
    ExitStatus status = ExitStatus::Done;
    const device::TDeviceEntry* chosen = ChooseAndShowDevice(devices, invocation.device, report, status);
    if (chosen == nullptr) return status;
    const device::TDeviceEntry& entry = *chosen;
    nlohmann::json& document = report.Document();
    document["file"] = invocation.file;

    PageBackup backup;
    try {
        backup = LoadBackupFile(invocation.file);
    } catch (const BackupError& error) {
        // Nothing has been sent to identify the chip yet, so a bad file ends the run here.
        return report.Fail(ErrorKind::BadFile, std::string("bad backup file ") + error.what());
    }
    const std::optional<ident::TChipCode> chip = IdentifyAndShowChip(entry, watch, report, status);
    if (!chip) return status;
    const std::string difference = IdentityDifference(backup.identity, IdentityOf(entry, *chip));
    document["same_device"] = difference.empty();
    if (!difference.empty()) {
        if (!invocation.force) {
            return report.Fail(ErrorKind::RefusedOtherDevice,
                               invocation.file + " was made from another device (" + difference +
                                   "); nothing was written (--force restores it all the same)");
        }
        report.Warn(invocation.file + " was made from another device (" + difference + "); restoring it as --force asks");
    } else if (!backup.devicePath.empty() && backup.devicePath != entry.DevicePath) {
        report.Warn(invocation.file + " was made from the device at " + backup.devicePath + ", not " +
                    entry.DevicePath + ": where two bridges share a serial it may be the other one");
    }
    // Null means the backup names no path, which a script can tell from false, a path that
    // differs.
    document["same_path"] = backup.devicePath.empty() ? nlohmann::json(nullptr)
                                                      : nlohmann::json(backup.devicePath == entry.DevicePath);
    // Of the backup's pages, just byte 8 of the first is used here.
    const config::TFeatureFlags flags = (*backup.pages[0])[8];
    report.Line("backed-up flags: " + FlagByteText(flags));
    document["backup_flags"] = flags;
    return WriteFeatureChange(entry, *chip, ChangeTo(flags), invocation, report, watch);
}

}  // namespace qx::cli

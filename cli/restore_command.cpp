#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/feature_write.h"
#include "cli/page_backup.h"
#include "cli/printable_text.h"

namespace qx::cli {

// The file is read before the device is asked anything, and the device is
// checked against the file's identity before anything is written.
ExitStatus RunRestore(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch) {
    ExitStatus status = ExitStatus::Done;
    const std::optional<int> index = ChooseListedDevice(devices, invocation.device, report, status);
    if (!index) return status;
    ShowDevice(devices, *index, report);
    const device::TDeviceEntry& entry = devices.Entry(*index);
    nlohmann::json& document = report.Document();
    document["file"] = invocation.file;

    PageBackup backup;
    try {
        backup = LoadBackupFile(invocation.file);
    } catch (const BackupError& error) {
        return report.Fail(ExitStatus::Usage, "bad backup file " + PrintableText(error.what()));
    }
    const ident::TChipCode chip = IdentifyAndShowChip(entry, report);
    const std::string difference = IdentityDifference(backup.identity, IdentityOf(entry, chip));
    document["same_device"] = difference.empty();
    if (!difference.empty()) {
        if (!invocation.force) {
            return report.Fail(ExitStatus::Usage, invocation.file + " was made from another device (" + difference +
                                                      "); nothing was written (--force restores it all the same)");
        }
        report.Warn(invocation.file + " was made from another device (" + difference + "); restoring it as --force asks");
    }
    const config::TFeatureFlags flags = (*backup.pages[0])[8];
    report.Line("backed-up flags: " + FlagByteText(flags));
    document["backup_flags"] = flags;
    return WriteFeatureChange(entry, chip, ChangeTo(flags), devices.Listed(*index).inUse, invocation, report, watch);
}

}  // namespace qx::cli

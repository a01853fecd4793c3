/*
 * Guards the status register of a bridge's flash around a page write, so that protection released
 * for the write can be put back even after a run that broke off. A write goes from
 * CheckRecordBeforeWrite, which hands a leftover record on in `pending`, to
 * PutBackRecordedProtection, then to PrepareFlashForWrite, which fills `flash`, and after the page
 * to RestoreFlashProtection, which needs that same `flash`. The record on disk links one run to
 * the next and is looked up by instance ID. Results go to the report as text and as JSON under
 * `flash` or `flash_left_released`.
 */
#include "cli/steps/flash_protection.h"

#include "cli/steps/command_support.h"
#include "discovery/device_list_line.h"
#include "platform/hex_text.h"

namespace qx::cli {
namespace {

// Appended to a lookup's problem text, hence the leading colon. A record that cannot be used still
// counts as one that may hold the status to put back, so a write stops on it.
constexpr const char* MayHoldText =
    ": it may hold the status an interrupted run found before it released the flash's block protection";

// Tells a release that went through from one that was tried and failed. Callers first rule out a
// withheld release and an unread status, which would otherwise read as "release failed" here.
const char* ReleaseText(const ident::TFlashPreparation& flash) { return flash.Released ? "released" : "release failed"; }

std::string StatusText(std::uint8_t status) { return "0x" + platform::HexByte(status); }

std::string JedecText(const std::array<std::uint8_t, 3>& id) { return platform::HexBytes(id.data(), id.size()); }

// Records keep three bytes of the JEDEC ID while identification gives four, so both sides are cut
// to three before they are stored or compared.
std::array<std::uint8_t, 3> FirstThree(const std::array<std::uint8_t, 4>& id) { return {id[0], id[1], id[2]}; }

// With no instance ID the lookup comes back with neither record nor problem, which callers treat
// as nothing left behind.
RecordLookup FindRecord(const FlashRecordKeeping& keeping) {
    if (keeping.instanceId.empty()) return {};
    return keeping.records.Find(keeping.instanceId);
}

std::string LeftReleasedText(const ProtectionRecord& record) {
    return "flash protection: left released by an interrupted run on " + record.releasedAt + ", which found status " +
           StatusText(record.statusFound);
}

// The part of `flash_left_released` that is common to all outcomes; callers add `put_back`,
// `differences` or `status_after` afterwards. An unknown USB port becomes null rather than an
// empty string, and the status stays a number here although the text lines show it in hex.
nlohmann::json RecordJson(const ProtectionRecord& record) {
    const RecordedFlash& flash = record.flash;
    return {{"status_found", record.statusFound},
            {"released_at", record.releasedAt},
            {"record", record.file},
            {"instance_id", flash.instanceId},
            {"usb_port", flash.usbPort.empty() ? nlohmann::json(nullptr) : nlohmann::json(flash.usbPort)},
            {"chip_code", flash.chipCode},
            {"jedec_id", JedecText(flash.jedecId)},
            {"flash_type", flash.flashType},
            {"tool_version", record.toolVersion}};
}

// Adds an entry when the two texts differ, with the found value first: recorded 4 and found 18
// under "chip code" give "chip code 18, recorded 4". An empty list at the end means that
// everything compared matched.
void Differ(std::vector<std::string>& differences, const std::string& what, const std::string& recorded,
            const std::string& found) {
    if (recorded != found) differences.push_back(what + " " + found + ", recorded " + recorded);
}

// What sets the bridge apart from the one `record` was written for, as far
// as it is known before the flash is identified. A record named with
// --apply-record is meant for a bridge that moved: its instance ID and port
// are not asked for.
std::vector<std::string> BridgeDifferences(const ProtectionRecord& record, const FlashRecordKeeping& keeping) {
    std::vector<std::string> differences;
    // A query may run before the chip is identified; the chip is then left out of the comparison
    // instead of counting as different. A chip that needs no preparation is a difference even if
    // its code equals the recorded one.
    if (keeping.chipCode) {
        if (!ident::NeedsFlashPreparation(*keeping.chipCode)) {
            differences.push_back("chip " + std::to_string(*keeping.chipCode) + " needs no flash preparation");
        }
        Differ(differences, "chip code", std::to_string(record.flash.chipCode), std::to_string(*keeping.chipCode));
    }
    // Comes after the chip checks on purpose: a record named by the user may move to another port
    // or instance ID, but not to a bridge with another chip code.
    if (!keeping.applyRecord.empty()) return differences;
    Differ(differences, "instance ID", record.flash.instanceId, keeping.instanceId);
    // A bridge with a serial keeps its identity on another port, so the port counts just for one
    // without. A record that holds no port shows as "none" and so differs from a known port.
    if (!HasSerial(keeping.instanceId) && !keeping.usbPort.empty()) {
        Differ(differences, "USB port", record.flash.usbPort.empty() ? "none" : record.flash.usbPort, keeping.usbPort);
    }
    return differences;
}

// The second half of the comparison, possible once the flash itself has been identified;
// BridgeDifferences covers what is known earlier.
std::vector<std::string> FlashDifferences(const ProtectionRecord& record, const std::array<std::uint8_t, 3>& jedecId,
                                          std::int32_t flashType) {
    std::vector<std::string> differences;
    Differ(differences, "JEDEC ID", JedecText(record.flash.jedecId), JedecText(jedecId));
    Differ(differences, "flash type", std::to_string(record.flash.flashType), std::to_string(flashType));
    return differences;
}

// The separator goes in front of each part once there is text before it, so two parts give "a; b"
// and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

// The shared refusal for a mismatch found before or after the flash is identified. It neither
// touches the flash nor removes the record, so the recorded status stays available for the bridge
// it belongs to.
FlashStepFailure OtherFlash(const ProtectionRecord& record, const std::vector<std::string>& differences,
                            Report& report) {
    report.Line("flash protection: the record " + record.file + " was written for another flash (" +
                Joined(differences) + "): not put back");
    nlohmann::json& json = report.Document()["flash_left_released"] = RecordJson(record);
    json["put_back"] = "not_sent";
    json["differences"] = differences;
    return {ErrorKind::ProtectionRecord,
            "the record " + record.file + " was written for another flash (" + Joined(differences) +
                "): nothing was sent to the flash, and nothing was written (--apply-record " + record.file +
                " puts it back into a flash of the same JEDEC ID and type)"};
}

// Whether the release may go: the record of `soFar` is on the disk first.
bool RecordRelease(const FlashRecordKeeping& keeping, const ident::TFlashPreparation& soFar, std::string& unrecorded) {
    // Without a record directory or an instance ID there is nowhere to keep a record, and the
    // release goes ahead unrecorded.
    if (!keeping.records.Kept() || keeping.instanceId.empty()) return true;
    const RecordedFlash flash{keeping.instanceId, keeping.usbPort, keeping.chipCode.value_or(0),
                              FirstThree(soFar.JedecId.value_or(std::array<std::uint8_t, 4>{})), soFar.FlashType};
    const RecordLookup existing = keeping.records.Find(keeping.instanceId);
    // A file that is there but cannot be used is not overwritten, since it may hold the status
    // from before an earlier release; the release is withheld instead.
    if (!existing.problem.empty()) {
        unrecorded = existing.problem;
        return false;
    }
    if (existing.record) {
        const RecordedFlash& kept = existing.record->flash;
        const bool same = kept.instanceId == flash.instanceId && kept.usbPort == flash.usbPort &&
                          kept.chipCode == flash.chipCode && kept.jedecId == flash.jedecId &&
                          kept.flashType == flash.flashType;
        // Keeping the old record matters: if an earlier run found 0x1C, released the flash and
        // broke off, this run may find 0x00, and writing that down would lose the 0x1C.
        if (same) return true;
        unrecorded = "the record " + existing.record->file + " of another flash is in its place";
        return false;
    }
    // `StatusFound` must be set here, so the callback may run only after a successful status read.
    // An empty text from Write means the record was written and the release may go.
    unrecorded = keeping.records.Write(flash, *soFar.StatusFound);
    return unrecorded.empty();
}

// Called once the flash has its status back, so a record that cannot be deleted is worth a warning
// but does not fail the run.
void RemoveRecord(const ProtectionRecord& record, Report& report) {
    if (const std::string kept = ProtectionRecords::Remove(record); !kept.empty()) report.Warn("protection_record", kept);
}

}  // namespace

// Windows builds an instance ID with '&' in its last part when the device reports no usable
// serial: "5&2A3B4C&0&2" gives false, "0123456789AB" gives true.
bool HasSerial(const std::string& instanceId) {
    return discovery::SerialOfParentId(instanceId).find('&') == std::string::npos;
}

std::optional<FlashStepFailure> CheckRecordBeforeWrite(const FlashRecordKeeping& keeping, bool dryRun, Report& report,
                                                       std::optional<ProtectionRecord>& pending) {
    // Cleared first so that each early return leaves no record to put back, whatever the caller
    // passed in.
    pending.reset();
    // A record named by the user replaces the lookup by instance ID; the bridge's own record is
    // not looked at in that case.
    const RecordLookup lookup =
        keeping.applyRecord.empty() ? FindRecord(keeping) : ProtectionRecords::Load(keeping.applyRecord);
    if (!lookup.problem.empty()) {
        report.Document()["flash_left_released"] = {{"problem", lookup.problem}, {"put_back", "not_sent"}};
        return FlashStepFailure{ErrorKind::ProtectionRecord,
                                lookup.problem + MayHoldText + "; nothing was sent to the flash, and nothing was written"};
    }
    if (!lookup.record) return std::nullopt;
    const ProtectionRecord& record = *lookup.record;
    if (const std::vector<std::string> differences = BridgeDifferences(record, keeping); !differences.empty()) {
        return OtherFlash(record, differences, report);
    }
    // The problem and mismatch checks come before this, so a dry run fails on them just as a real
    // run would. A matching record is reported, and `pending` stays empty.
    if (dryRun) {
        report.Line(LeftReleasedText(record) +
                    "; a run without --dry-run puts it back first, once the flash is identified as the recorded one");
        report.Document()["flash_left_released"] = RecordJson(record);
        report.Document()["flash_left_released"]["put_back"] = "not_sent";
        return std::nullopt;
    }
    // Copied, because `record` refers into `lookup`, which ends with this call.
    pending = record;
    return std::nullopt;
}

std::optional<FlashStepFailure> PutBackRecordedProtection(const char* devicePath, const ProtectionRecord& record,
                                                          Report& report) {
    const ident::TFlashIdentity identity = ident::IdentifyFlashForPreparation(devicePath);
    // Without a JEDEC ID the flash cannot be matched to the record, so the status is not sent.
    // This counts as a device failure, not a record problem, and the record is kept for another
    // try.
    if (!identity.JedecId) {
        report.Line(LeftReleasedText(record) + "; not put back (the flash's JEDEC ID could not be read)");
        report.Document()["flash_left_released"] = RecordJson(record);
        report.Document()["flash_left_released"]["put_back"] = "not_sent";
        return FlashStepFailure{ErrorKind::DeviceFailed,
                                "the flash's JEDEC ID could not be read, so the record " + record.file +
                                    " was not put back: nothing was sent to the flash's status register, and "
                                    "nothing was written"};
    }
    if (const std::vector<std::string> differences =
            FlashDifferences(record, FirstThree(*identity.JedecId), identity.FlashType);
        !differences.empty()) {
        return OtherFlash(record, differences, report);
    }
    nlohmann::json& json = report.Document()["flash_left_released"] = RecordJson(record);
    const ident::TFlashRestore restore = ident::RestoreFlashStatus(devicePath, record.statusFound);
    json["status_after"] = restore.ReadBack ? nlohmann::json(*restore.ReadBack) : nlohmann::json(nullptr);
    json["put_back"] = restore.Restored ? "restored" : "failed";
    // Two cases end here: the register read back but the restore did not count as done, or it
    // could not be read at all. The record is not removed, so a later run can try again.
    if (!restore.Restored) {
        const std::string now = restore.ReadBack ? "its status register reads " + StatusText(*restore.ReadBack)
                                                 : "its status register could not be read";
        report.Line(LeftReleasedText(record) + "; not put back (" + now + ")");
        return FlashStepFailure{ErrorKind::FlashUnprotected,
                                "the status " + StatusText(record.statusFound) +
                                    " that an interrupted run found could not be put back (" + now +
                                    "): the flash is left unprotected, and nothing was written"};
    }
    // Dereferencing `ReadBack` relies on `Restored` being set only when the register was read
    // back. The record goes last, since deleting it before the check could lose the status if the
    // run broke off in between.
    report.Line(LeftReleasedText(record) + "; put back, status " + StatusText(*restore.ReadBack));
    RemoveRecord(record, report);
    return std::nullopt;
}

std::optional<FlashStepFailure> PrepareFlashForWrite(const char* devicePath, const FlashRecordKeeping& keeping,
                                                     ident::TFlashPreparation& flash, Report& report) {
    std::string unrecorded;
    flash = PrepareFlashRecorded(devicePath, keeping, unrecorded);
    ShowFlashPreparation(flash, report);
    // Tested before the status check below because a withheld release has a more exact reason,
    // which the callback left in `unrecorded`.
    if (flash.ReleaseWithheld) {
        report.Line("flash protection: not released (its status could not be recorded)");
        report.Document()["flash"]["protection"] = "not_released";
        return FlashStepFailure{ErrorKind::ProtectionRecord,
                                "the flash's status could not be recorded before its block protection was released (" +
                                    unrecorded + "): it was not released, and nothing was written"};
    }
    // Goes on when no status had to be noted, or when it was noted and read; `Released` is not
    // tested, so a failed release does not stop the write here. Noted but not read means there
    // would be nothing to put back later.
    if (!flash.StatusNoted || flash.StatusFound) return std::nullopt;
    report.Line("flash protection: not released (the status register read failed)");
    report.Document()["flash"]["protection"] = "not_released";
    return FlashStepFailure{ErrorKind::DeviceFailed,
                            "reading the flash's status register failed, so its block protection could not be put "
                            "back after the write: it was not released, and nothing was written"};
}

// The callback runs between the status read and the release, and its false withholds the release.
// It fills `unrecorded` by reference, so the reason is there once PrepareFlash returns. An unknown
// chip code is passed as 0.
ident::TFlashPreparation PrepareFlashRecorded(const char* devicePath, const FlashRecordKeeping& keeping,
                                              std::string& unrecorded) {
    return ident::PrepareFlash(devicePath, keeping.chipCode.value_or(0), ident::FlashStatusNote::BeforeRelease,
                               [&](const ident::TFlashPreparation& soFar) {
                                   return RecordRelease(keeping, soFar, unrecorded);
                               });
}

std::optional<FlashStepFailure> ShowRecordedRelease(const ident::TFlashPreparation& flash, bool recorded,
                                                    const std::string& unrecorded, const std::string& device,
                                                    Report& report) {
    nlohmann::json& json = report.Document()["flash"];
    if (!flash.StatusNoted) return std::nullopt;  // shown with the preparation
    if (flash.ReleaseWithheld) {
        report.Line("flash protection: not released (its status could not be recorded)");
        json["protection"] = "not_released";
        return FlashStepFailure{ErrorKind::ProtectionRecord,
                                "the flash's status could not be recorded before its block protection was released (" +
                                    unrecorded + "): it was not released"};
    }
    // Unlike in PrepareFlashForWrite this is no failure: no page write follows that would depend
    // on the status, so the line and the JSON say it and the query goes on.
    if (!flash.StatusFound) {
        report.Line("flash protection: not released (the status register read failed)");
        json["protection"] = "not_released";
        return std::nullopt;
    }
    report.Line(std::string("flash protection: ") + ReleaseText(flash));
    // With no record on disk a later put-back would have nothing to read, so neither the status
    // nor the command is shown.
    if (!recorded) return std::nullopt;
    json["status_found"] = *flash.StatusFound;
    report.Line("flash protection record: written (found status " + StatusText(*flash.StatusFound) +
                "); `qxbridge put-back" + (device.empty() ? "" : " " + device) +
                "` puts it back without writing the page, as set, restore and reset do before they write");
    return std::nullopt;
}

std::string RestoreFlashProtection(const char* devicePath, const ident::TFlashPreparation& flash,
                                   const FlashRecordKeeping& keeping, Report& report) {
    // Nothing was released in these cases, so there is nothing to write back. `Released` is left
    // out of the test: after a failed release the found status is written back too, which can give
    // "release failed, restored".
    if (!flash.StatusFound || flash.ReleaseWithheld) return {};
    const ident::TFlashRestore restore = ident::RestoreFlashStatus(devicePath, *flash.StatusFound);
    nlohmann::json& json = report.Document()["flash"];
    json["status_found"] = *flash.StatusFound;
    json["status_after"] = restore.ReadBack ? nlohmann::json(*restore.ReadBack) : nlohmann::json(nullptr);
    json["restore"] = restore.Restored ? "restored" : "failed";
    if (restore.Restored) {
        report.Line(std::string("flash protection: ") + ReleaseText(flash) + ", restored");
        // The record is looked up again because the preparation does not hand it back. It is
        // removed after the restore has succeeded; on a failure the code below leaves it for the
        // next run.
        const RecordLookup kept = FindRecord(keeping);
        if (kept.record) RemoveRecord(*kept.record, report);
        return {};
    }
    const std::string found = "found " + StatusText(*flash.StatusFound);
    const std::string now = restore.ReadBack
                                ? "its status register reads " + StatusText(*restore.ReadBack) + ", " + found
                                : "its status register could not be read, " + found;
    report.Line(std::string("flash protection: ") + ReleaseText(flash) + ", not restored (" + now + ")");
    // The text is the caller's sign that the flash was left open; it carries both the current and
    // the found status, so the user can see what has to be put back.
    return "the flash's block protection could not be put back: the flash is left unprotected (" + now + ")";
}

void ShowRecordedProtection(const FlashRecordKeeping& keeping, Report& report) {
    const RecordLookup lookup = FindRecord(keeping);
    if (!lookup.problem.empty()) {
        // The same problem stops a write in CheckRecordBeforeWrite; a query writes nothing, so a
        // warning is enough.
        report.Warn("protection_record", lookup.problem + MayHoldText + "; it is not acted on");
        return;
    }
    if (!lookup.record) return;
    const ProtectionRecord& record = *lookup.record;
    report.Document()["flash_left_released"] = RecordJson(record);
    // A mismatch is shown with its reasons and ends the report here, because the closing line
    // would wrongly promise that the next write puts this record back.
    if (const std::vector<std::string> differences = BridgeDifferences(record, keeping); !differences.empty()) {
        report.Line("flash protection: the record " + record.file + " was written for another flash (" +
                    Joined(differences) + ")");
        report.Document()["flash_left_released"]["differences"] = differences;
        return;
    }
    report.Line(LeftReleasedText(record) + " (JEDEC ID " + JedecText(record.flash.jedecId) + ", flash type " +
                std::to_string(record.flash.flashType) + "); put-back, set, restore or reset puts it back");
}

}  // namespace qx::cli

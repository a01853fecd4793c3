/*
 * Carries out the protection steps around a flash write and turns each outcome into report lines,
 * JSON under the report's document, and a returned reason that is empty when the caller may go on.
 * The saved status travels two ways: in the preparation result, which RestoreFlashProtection uses
 * within the same run, and in the record on disk, which PutBackRecordedProtection uses in a later
 * one. Both paths write the register through ident::RestoreFlashStatus and remove the record only
 * after a put-back reported as restored, so a failed one can be tried again.
 */
#include "cli/flash_protection.h"

#include "cli/command_support.h"
#include "platform/hex_text.h"

namespace qx::cli {
namespace {

// A failed release does not skip the restore step, so the report can read "release failed,
// restored".
const char* ReleaseText(const ident::TFlashPreparation& flash) { return flash.Released ? "released" : "release failed"; }

std::string StatusText(std::uint8_t status) { return "0x" + platform::HexByte(status); }

std::optional<ProtectionRecord> FindRecord(const FlashRecordKeeping& keeping, std::string& problem) {
    problem.clear();
    if (keeping.instanceId.empty()) return std::nullopt;
    return keeping.records.Find(keeping.instanceId, problem);
}

std::string LeftReleasedText(const ProtectionRecord& record) {
    return "flash protection: left released by an interrupted run" +
           (record.releasedAt.empty() ? std::string() : " on " + record.releasedAt) + ", which found status " +
           StatusText(record.statusFound);
}

// The status goes in as a number, unlike in the report lines: a status of 16 is 16 here and 0x10
// in StatusText.
nlohmann::json RecordJson(const ProtectionRecord& record) {
    return {{"status_found", record.statusFound}, {"released_at", record.releasedAt}};
}

}  // namespace

std::string PrepareFlashForWrite(const char* devicePath, ident::TChipCode chipCode, const FlashRecordKeeping& keeping,
                                 ident::TFlashPreparation& flash, Report& report) {
    std::string unrecorded;
    // Returns true when no directory or instance ID is there to record under, so that alone does
    // not hold back the release. It returns false only when Write gives a reason, which stays in
    // `unrecorded` for the refusal text below.
    const auto recordFirst = [&](std::uint8_t statusFound) {
        if (!keeping.records.Kept() || keeping.instanceId.empty()) return true;
        unrecorded = keeping.records.Write(keeping.instanceId, statusFound);
        return unrecorded.empty();
    };
    flash = ident::PrepareFlash(devicePath, chipCode, ident::FlashStatusNote::BeforeRelease, recordFirst);
    ShowFlashPreparation(flash, report);
    // Tested before StatusFound: a withheld release may well have read the status, and the check
    // further down would then pass it as success.
    if (flash.ReleaseWithheld) {
        report.Line("flash protection: not released (its status could not be recorded)");
        report.Document()["flash"]["protection"] = "not_released";
        return "the flash's status could not be recorded before its block protection was released (" + unrecorded +
               "): it was not released, and nothing was written";
    }
    // Only a status that was to be noted but has no value goes on to the refusal. With StatusNoted
    // false there is nothing to put back later, and the write may proceed.
    if (!flash.StatusNoted || flash.StatusFound) return {};
    report.Line("flash protection: not released (the status register read failed)");
    report.Document()["flash"]["protection"] = "not_released";
    return "reading the flash's status register failed, so its block protection could not be put back after the "
           "write: it was not released, and nothing was written";
}

std::string RestoreFlashProtection(const char* devicePath, const ident::TFlashPreparation& flash,
                                   const FlashRecordKeeping& keeping, Report& report) {
    // Released is not tested here: even after a failed release the found status is written back,
    // since the register's state is then uncertain. Without a found status there is no value to
    // write.
    if (!flash.StatusFound || flash.ReleaseWithheld) return {};
    const ident::TFlashRestore restore = ident::RestoreFlashStatus(devicePath, *flash.StatusFound);
    nlohmann::json& json = report.Document()["flash"];
    json["status_found"] = *flash.StatusFound;
    // A null status_after tells a register that could not be read from one that reads 0.
    json["status_after"] = restore.ReadBack ? nlohmann::json(*restore.ReadBack) : nlohmann::json(nullptr);
    json["restore"] = restore.Restored ? "restored" : "failed";
    if (restore.Restored) {
        report.Line(std::string("flash protection: ") + ReleaseText(flash) + ", restored");
        // The flash is already restored at this point, so a record that cannot be removed is a
        // warning and the result stays empty.
        if (const std::string kept = keeping.records.Remove(keeping.instanceId); !kept.empty()) report.Warn("protection_record", kept);
        return {};
    }
    const std::string found = "found " + StatusText(*flash.StatusFound);
    const std::string now = restore.ReadBack
                                ? "its status register reads " + StatusText(*restore.ReadBack) + ", " + found
                                : "its status register could not be read, " + found;
    report.Line(std::string("flash protection: ") + ReleaseText(flash) + ", not restored (" + now + ")");
    return "the flash's block protection could not be put back: the flash is left unprotected (" + now + ")";
}

std::string PutBackRecordedProtection(const char* devicePath, const FlashRecordKeeping& keeping, bool dryRun,
                                      Report& report) {
    std::string problem;
    const std::optional<ProtectionRecord> record = FindRecord(keeping, problem);
    if (!record) return {};
    if (!problem.empty()) {
        return problem + ": it may hold the status an interrupted run found before it released the flash's block "
                         "protection; nothing was written";
    }
    // The reference is bound to the entry just assigned, so put_back and status_after below land
    // beside status_found and released_at.
    nlohmann::json& json = report.Document()["flash_left_released"] = RecordJson(*record);
    // Leaves before the register is touched, and returns empty so that the rest of the dry run
    // goes on.
    if (dryRun) {
        report.Line(LeftReleasedText(*record) + "; a run without --dry-run puts it back first");
        json["put_back"] = "not_sent";
        return {};
    }
    // Uses the recorded status, not one read now, which may be the released one. For the same
    // reason this has to run before PrepareFlashForWrite, which would otherwise note the released
    // status as found and record it in place of the old one.
    const ident::TFlashRestore restore = ident::RestoreFlashStatus(devicePath, record->statusFound);
    json["status_after"] = restore.ReadBack ? nlohmann::json(*restore.ReadBack) : nlohmann::json(nullptr);
    json["put_back"] = restore.Restored ? "restored" : "failed";
    if (!restore.Restored) {
        const std::string now = restore.ReadBack ? "its status register reads " + StatusText(*restore.ReadBack)
                                                 : "its status register could not be read";
        report.Line(LeftReleasedText(*record) + "; not put back (" + now + ")");
        return "the status " + StatusText(record->statusFound) +
               " that an interrupted run found could not be put back (" + now +
               "): the flash is left unprotected, and nothing was written";
    }
    report.Line(LeftReleasedText(*record) + "; put back, status " + StatusText(*restore.ReadBack));
    if (const std::string kept = keeping.records.Remove(keeping.instanceId); !kept.empty()) report.Warn("protection_record", kept);
    return {};
}

void ShowRecordedProtection(const FlashRecordKeeping& keeping, Report& report) {
    std::string problem;
    const std::optional<ProtectionRecord> record = FindRecord(keeping, problem);
    if (!record) return;
    if (!problem.empty()) {
        report.Warn("protection_record", problem + ": it may hold the status an interrupted run found before it released the flash's "
                              "block protection");
        return;
    }
    report.Line(LeftReleasedText(*record) + "; set, restore or reset puts it back");
    report.Document()["flash_left_released"] = RecordJson(*record);
}

}  // namespace qx::cli

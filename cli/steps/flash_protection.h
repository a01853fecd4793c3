#pragma once
// A write leaves the flash as it found it: the preparation notes the flash's
// status register before it releases the block protection, and once the
// page is written, whatever the write's outcome, the register is written back
// and checked. (The window's selection leaves the flash released.) Between
// the two, a record of what was found (protection_record.h) outlasts a run
// that ends without its put-back. The next write puts the recorded status
// back first, but only into the flash the record names: the same bridge
// (instance ID, and USB port when the bridge has no serial), the same chip,
// and, once the flash is identified, the same JEDEC ID and flash type. A
// record that cannot be believed or names another flash is reported and
// never acted on. A query reports what it finds.

#include <optional>
#include <string>

#include "cli/output/error_kind.h"
#include "cli/files/protection_record.h"
#include "cli/output/report.h"
#include "ident/flash_preparation.h"

namespace qx::cli {

// The bridge a write's flash steps are for, and where its record is kept.
struct FlashRecordKeeping {
    const ProtectionRecords& records;
    std::string instanceId;  // empty: unknown, so no record can be kept for it
    std::string usbPort = {};  // empty: not known here
    std::optional<ident::TChipCode> chipCode = {};  // none: a query that reports before it identifies the chip
    std::string applyRecord = {};  // --apply-record FILE: the record to put back; empty: the bridge's own
};

// Why the flash steps stopped the run, and as what kind.
struct FlashStepFailure {
    ErrorKind kind;
    std::string text;
};

// What a write does before it sends anything: the record it is to put back
// (the bridge's own, or the one --apply-record names), checked for all that
// can be checked before the flash is identified. None and no failure: no
// record, or (with `dryRun`) one only reported.
std::optional<FlashStepFailure> CheckRecordBeforeWrite(const FlashRecordKeeping& keeping, bool dryRun, Report& report,
                                                       std::optional<ProtectionRecord>& pending);

// Identifies the flash as the preparation does and, when it is the one
// `record` names (JEDEC ID and flash type), writes the recorded status back,
// checks it and removes the record. Nothing is written to the flash otherwise.
std::optional<FlashStepFailure> PutBackRecordedProtection(const char* devicePath, const ProtectionRecord& record,
                                                          Report& report);

// Prepares the flash of a chip-4 or chip-18 bridge and shows the steps,
// writing the record before the release (a record already there for this
// very flash is kept: it holds what the flash had before any release). Empty
// on success; otherwise why nothing may be written: a status register that
// could not be read, or a record that could not be written, so that no
// protection was released.
std::optional<FlashStepFailure> PrepareFlashForWrite(const char* devicePath, const FlashRecordKeeping& keeping,
                                                     ident::TFlashPreparation& flash, Report& report);

// The preparation `status --prepare-flash` asks for: the window's, but with
// the status noted and the record written before the release (a release
// that cannot be recorded does not go; `unrecorded` says why).
ident::TFlashPreparation PrepareFlashRecorded(const char* devicePath, const FlashRecordKeeping& keeping,
                                              std::string& unrecorded);
// What status says after it: the release, and, when it was recorded (a
// record directory is kept), how to put the protection back (`device`: the
// DEVICE word to name); for a release withheld, why it failed.
std::optional<FlashStepFailure> ShowRecordedRelease(const ident::TFlashPreparation& flash, bool recorded,
                                                    const std::string& unrecorded, const std::string& device,
                                                    Report& report);

// Puts back the protection the preparation released and shows both steps
// ("flash protection: released, restored"), then removes the record. Empty
// when the flash is as it was found; otherwise the words saying it is left
// unprotected (the record stays).
std::string RestoreFlashProtection(const char* devicePath, const ident::TFlashPreparation& flash,
                                   const FlashRecordKeeping& keeping, Report& report);

// What a query says of a record it finds for the bridge (it changes nothing).
void ShowRecordedProtection(const FlashRecordKeeping& keeping, Report& report);

// Whether an instance ID ends in a serial the bridge reports, rather than
// one the system made from the bridge's port.
bool HasSerial(const std::string& instanceId);

}  // namespace qx::cli

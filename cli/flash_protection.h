#pragma once
// A write leaves the flash as it found it: the preparation notes the flash's
// status register before it releases the block protection, and once the
// page is written, whatever the write's outcome, the register is written back
// and checked. (The window's selection leaves the flash released.) Between
// the two, a record of what was found (protection_record.h) outlasts a run
// that ends without its put-back; the next write puts the recorded status
// back before anything else, and a query reports it.

#include <string>

#include "cli/protection_record.h"
#include "cli/report.h"
#include "ident/flash_preparation.h"

namespace qx::cli {

// The bridge a write's flash steps are for, and where its record is kept.
struct FlashRecordKeeping {
    const ProtectionRecords& records;
    std::string instanceId;  // empty: unknown, so no record can be kept for it
};

// Prepares the flash of a chip-4 or chip-18 bridge for a write and shows the
// steps, writing the record before the release. Empty on success; otherwise
// why nothing may be written: a status register that could not be read, or a
// record that could not be written, so that no protection was released.
std::string PrepareFlashForWrite(const char* devicePath, ident::TChipCode chipCode, const FlashRecordKeeping& keeping,
                                 ident::TFlashPreparation& flash, Report& report);

// Puts back the protection the preparation released and shows both steps
// ("flash protection: released, restored"), then removes the record. Empty
// when the flash is as it was found; otherwise the words saying it is left
// unprotected (the record stays).
std::string RestoreFlashProtection(const char* devicePath, const ident::TFlashPreparation& flash,
                                   const FlashRecordKeeping& keeping, Report& report);

// What a write does first: a flash an interrupted run left released gets the
// recorded status back, checked, and the record goes; a dry run only reports
// it. Empty when the write may go on; otherwise why nothing may be written.
std::string PutBackRecordedProtection(const char* devicePath, const FlashRecordKeeping& keeping, bool dryRun,
                                      Report& report);

// What a query says of a record it finds for the bridge (it changes nothing).
void ShowRecordedProtection(const FlashRecordKeeping& keeping, Report& report);

}  // namespace qx::cli

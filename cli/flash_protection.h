#pragma once
// A write leaves the flash as it found it: the preparation notes the flash's
// status register before it releases the block protection, and once the
// page is written, whatever the write's outcome, the register is written back
// and checked. (The window's selection leaves the flash released.)

#include <string>

#include "cli/report.h"
#include "ident/flash_preparation.h"

namespace qx::cli {

// Prepares the flash of a chip-4 or chip-18 bridge for a write and shows the
// steps. Empty on success; otherwise why nothing may be written: a status
// register that could not be read, so that no protection was released.
std::string PrepareFlashForWrite(const char* devicePath, ident::TChipCode chipCode, ident::TFlashPreparation& flash,
                                 Report& report);

// Puts back the protection the preparation released and shows both steps
// ("flash protection: released, restored"). Empty when the flash is as it
// was found; otherwise the words saying it is left unprotected.
std::string RestoreFlashProtection(const char* devicePath, const ident::TFlashPreparation& flash, Report& report);

}  // namespace qx::cli

#pragma once
// What selecting a device in the window does: identify the chip, prepare the
// serial flash of the two chips that need it, read the configuration page.

#include <optional>

#include "config/config_page.h"
#include "ident/chip_identification.h"

namespace qx::cli {

// The flag byte of a page read with `pageControl`; none when the read failed.
std::optional<config::TFeatureFlags> ReadFeatureFlags(const discovery::TDeviceEntry& entry, int pageControl);

// Whether the selection prepares the flash of a chip.
bool NeedsFlashPreparation(ident::TChipCode chip);

struct Selection {
    ident::TChipCode chip = 0;
    bool flashPrepared = false;
    std::optional<config::TFeatureFlags> flags;  // none: the page read failed
};

// With `mayChangeDevice` false the flash preparation, which writes to the
// flash, is left out.
Selection SelectDevice(const discovery::TDeviceEntry& entry, int pageControl, bool mayChangeDevice);

}  // namespace qx::cli

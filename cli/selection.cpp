/*
 * Identifies a device's chip, runs the flash preparation where the chip needs it and the caller
 * allows it, and then reads the flag byte.
 */
#include "cli/selection.h"

#include "ident/flash_preparation.h"

namespace qx::cli {

std::optional<config::TFeatureFlags> ReadFeatureFlags(const discovery::TDeviceEntry& entry, int pageControl) {
    std::uint8_t modeData[config::ConfigReadLength] = {};
    // A result of 0 is the failed read; the zeroed buffer is then never taken for flags.
    if (config::ReadConfigPage(entry, modeData, config::ConfigReadLength, static_cast<std::uint8_t>(pageControl)) ==
        0) {
        return std::nullopt;
    }
    return config::ExtractFeatureFlags(modeData);
}

bool NeedsFlashPreparation(ident::TChipCode chip) { return chip == 4 || chip == 18; }

Selection SelectDevice(const discovery::TDeviceEntry& entry, int pageControl, bool mayChangeDevice) {
    Selection selection;
    selection.chip = ident::IdentifyChip(entry);
    if (NeedsFlashPreparation(selection.chip) && mayChangeDevice) {
        ident::PrepareFlash(entry.DevicePath, selection.chip);
        // Tells that the preparation was run, not how it went.
        selection.flashPrepared = true;
    }
    selection.flags = ReadFeatureFlags(entry, pageControl);
    return selection;
}

}  // namespace qx::cli

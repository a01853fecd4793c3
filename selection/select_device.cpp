/*
 * Takes a device through identification, flash preparation and the page read, gathering what each
 * step gave in one TSelection. The policy overload only chooses a preparer and passes it to the
 * other, which does the work.
 */
#include "selection/select_device.h"

namespace qx::selection {

TSelection SelectDevice(const config::TDeviceEntry& entry, FlashPolicy flash, const PageControlSource& pageControl) {
    FlashPreparer prepare;
    if (flash == FlashPolicy::Prepare) {
        prepare = [](const char* devicePath, ident::TChipCode chipCode) {
            return ident::PrepareFlash(devicePath, chipCode);
        };
    }
    return SelectDevice(entry, prepare, pageControl);
}

TSelection SelectDevice(const config::TDeviceEntry& entry, const FlashPreparer& prepare,
                        const PageControlSource& pageControl) {
    TSelection selection;
    selection.ChipCode = ident::IdentifyChip(entry);
    if (ident::NeedsFlashPreparation(selection.ChipCode)) {
        if (prepare) {
            selection.Flash = prepare(entry.DevicePath, selection.ChipCode);
        } else {
            selection.FlashSkipped = true;
        }
    }
    // The result of the flash preparation is not examined here, so the page is read whatever it
    // reports, unless the callback returns none.
    if (const std::optional<std::int32_t> control = pageControl(selection)) selection.Page = ReadPage(entry, *control);
    return selection;
}

}  // namespace qx::selection

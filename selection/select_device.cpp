#include "selection/select_device.h"

namespace qx::selection {

TSelection SelectDevice(const config::TDeviceEntry& entry, FlashPolicy flash, const PageControlSource& pageControl) {
    TSelection selection;
    selection.ChipCode = ident::IdentifyChip(entry);
    if (ident::NeedsFlashPreparation(selection.ChipCode)) {
        if (flash == FlashPolicy::Prepare) {
            selection.Flash = ident::PrepareFlash(entry.DevicePath, selection.ChipCode);
        } else {
            selection.FlashSkipped = true;
        }
    }
    if (const std::optional<std::int32_t> control = pageControl(selection)) selection.Page = ReadPage(entry, *control);
    return selection;
}

}  // namespace qx::selection

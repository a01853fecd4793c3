#pragma once
// Selecting a device, as the window does it and the tool repeats it:
// identify the chip, prepare the serial flash of the chips that need it, read
// the configuration page.

#include <cstdint>
#include <functional>
#include <optional>

#include "ident/flash_preparation.h"
#include "selection/page_read.h"

namespace qx::selection {

// Whether the selection may prepare the flash. The preparation writes to the
// bridge (opcodes, the flash's status register), so a query leaves it out.
enum class FlashPolicy { Prepare, Skip };

struct TSelection {
    ident::TChipCode ChipCode = 0;
    // Set when the chip needs its flash prepared and the policy let it run.
    std::optional<ident::TFlashPreparation> Flash;
    // The chip needs its flash prepared, but the policy left it out.
    bool FlashSkipped = false;
    // The page read, when one was asked for.
    std::optional<TPageRead> Page;
};

// Asked once identification and flash preparation are done, with what they
// gave: the page control to read the page with, or none to read nothing. It
// may throw (the window's conversion of its page-control field does); the
// selection then stops before the read, with the exception.
using PageControlSource = std::function<std::optional<std::int32_t>(const TSelection& soFar)>;

TSelection SelectDevice(const config::TDeviceEntry& entry, FlashPolicy flash, const PageControlSource& pageControl);

// The same selection with the flash prepared by `prepare` (a preparation
// that notes what it releases); an empty one leaves the preparation out.
using FlashPreparer = std::function<ident::TFlashPreparation(const char* devicePath, ident::TChipCode chipCode)>;
TSelection SelectDevice(const config::TDeviceEntry& entry, const FlashPreparer& prepare,
                        const PageControlSource& pageControl);

}  // namespace qx::selection

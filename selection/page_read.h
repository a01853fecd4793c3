#pragma once
// One read of the configuration page, kept whole: the window shows it, the
// tool prints it, and a careful write checks it before building on it.

#include <cstdint>

#include "config/config_page.h"

namespace qx::selection {

struct TPageRead {
    bool Ok = false;  // the MODE SENSE succeeded; ModeData means nothing otherwise
    std::uint8_t ModeData[config::ConfigReadLength] = {};

    [[nodiscard]] config::TFeatureFlags Flags() const { return config::ExtractFeatureFlags(ModeData); }
};

// MODE SENSE of the page with `pageControl` (its two low bits) into a
// zero-filled 40-byte buffer, with the page commands' recovery rule.
TPageRead ReadPage(const config::TDeviceEntry& entry, std::int32_t pageControl);

}  // namespace qx::selection

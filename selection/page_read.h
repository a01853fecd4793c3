#pragma once
// One read of the configuration page, kept whole: the window shows it, the
// tool prints it, and a careful write checks it before building on it.

#include <cstdint>
#include <string>

#include "config/config_page.h"

namespace qx::selection {

struct TPageRead {
    bool Ok = false;  // the MODE SENSE succeeded; ModeData means nothing otherwise
    std::uint32_t Moved = 0;  // bytes the driver reported as moved; the rest of ModeData stayed zero
    std::uint8_t ModeData[config::ConfigReadLength] = {};

    [[nodiscard]] config::TFeatureFlags Flags() const { return config::ExtractFeatureFlags(ModeData); }
    // Empty when the read brought a whole, well-formed configuration page;
    // otherwise what is wrong with it. The one check every reader of a page
    // makes before it shows, keeps or builds on the flags.
    [[nodiscard]] std::string Problem() const;
};

// MODE SENSE of the page with `pageControl` (its two low bits) into a
// zero-filled 40-byte buffer, with the page commands' recovery rule.
TPageRead ReadPage(const config::TDeviceEntry& entry, std::int32_t pageControl);

// "the page read is no well-formed configuration page (<problem>)": the same
// words wherever a page fails the check.
std::string MalformedPageText(const std::string& problem);

}  // namespace qx::selection

#pragma once
// Everything a bridge says about itself, asked with read commands only:
// what `info` shows.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cli/output/command_failure.h"
#include "cli/bridge/identify_text.h"
#include "config/config_page.h"
#include "ident/chip_identification.h"
#include "ident/flash_preparation.h"
#include "selection/page_read.h"

namespace qx::cli {

struct PortFacts {
    int port = 0;
    IdentifyStrings drive;              // from the IDENTIFY data discovery read
    std::optional<std::uint8_t> smart;  // the drive's SMART RETURN STATUS answer; none: not answered
};

struct BridgeFacts {
    ident::ChipIdentification chip;
    std::optional<std::string> revision;    // chip-revision text; none: not answered
    std::optional<std::uint8_t> bridgeInfo;  // byte 8 of the bridge information; none: not answered
    std::optional<ident::FlashReading> flash;  // for the chips whose flash is prepared only
    std::vector<PortFacts> ports;           // the drives the port probe found
    // The flag byte by page control (current, changeable, default, saved);
    // none: that read failed, or brought no well-formed page.
    std::array<std::optional<config::TFeatureFlags>, 4> pages;
    // By page control: what is wrong with a page that was read but is no
    // well-formed configuration page; empty otherwise.
    std::array<std::string, 4> pageProblems;
    // How the reads the output depends on failed: the identification's
    // INQUIRY, and the current page (page control 0).
    std::optional<CommandFailure> identificationFailure;
    std::optional<CommandFailure> currentPageFailure;
    // The same reads kept whole, for a view of every byte.
    std::array<selection::TPageRead, 4> pageReads;
};

// Asks the bridge of `entry`. `watch` is the channel the commands pass, so
// a refused command tells apart from a reply of zeros. A path that cannot be
// opened is asked nothing after the identification.
BridgeFacts GatherBridgeFacts(const device::TDeviceEntry& entry, FailureWatch& watch);

}  // namespace qx::cli

/*
 * Collects what one bridge answers into a BridgeFacts, going from chip identification through
 * revision, bridge information, flash and drives to the four configuration pages. A question that
 * fails leaves its own field empty and the rest are still asked, except when the device could not
 * be opened. The watch is shared by all the commands, so it is cleared before a step whose failure
 * is to be read from it.
 */
#include "cli/bridge/bridge_facts.h"

#include "selection/page_read.h"
#include "transport/ata_pass_through.h"
#include "transport/vendor_commands.h"

namespace qx::cli {
namespace {

constexpr std::int32_t BridgeInfoLength = 18;
constexpr std::size_t BridgeInfoByte = 8;
constexpr std::uint8_t PortDevices[2] = {0xA0, 0xB0};

// ReadBridgeInfo's result cannot tell a refused command from a byte of 0;
// the watch can.
std::optional<std::uint8_t> AskBridgeInfo(const char* path, FailureWatch& watch) {
    std::uint8_t info[BridgeInfoLength] = {};
    watch.Clear();
    transport::ReadBridgeInfo(path, info, BridgeInfoLength);
    if (watch.First()) return std::nullopt;
    return info[BridgeInfoByte];
}

// The port indexes PortDevices, so it must be 0 or 1.
std::optional<std::uint8_t> AskSmart(const char* path, int port) {
    std::uint8_t status = 0;
    if (!transport::ReadSmartReturnStatus(path, PortDevices[port], status)) return std::nullopt;
    return status;
}

}  // namespace

BridgeFacts GatherBridgeFacts(const device::TDeviceEntry& entry, FailureWatch& watch) {
    const char* path = entry.DevicePath;
    BridgeFacts facts;
    watch.Clear();
    facts.chip = ident::IdentifyChipInDetail(entry);
    if (!facts.chip.inquiryRead) {
        facts.identificationFailure = watch.First();
        // Only a path that would not open ends the work here; after another INQUIRY failure the
        // remaining questions are still put.
        if (facts.identificationFailure && facts.identificationFailure->kind == FailureKind::NotOpened) return facts;
    }
    // Identification may have asked for the revision already; its answer, even an empty one, is
    // then taken and the command is not repeated.
    facts.revision = facts.chip.revisionAsked ? facts.chip.revision : ident::ReadRevisionText(path);
    facts.bridgeInfo = AskBridgeInfo(path, watch);
    // The flash commands are sent only to the chips the window sends them to.
    if (ident::NeedsFlashPreparation(facts.chip.code)) facts.flash = ident::ReadFlashIdentity(path);
    const std::int32_t present[2] = {entry.Port0Present, entry.Port1Present};
    const std::uint8_t* identify[2] = {entry.Port0Identify, entry.Port1Identify};
    for (int port = 0; port < 2; ++port) {
        if (present[port] != 0) facts.ports.push_back({port, ReadIdentifyStrings(identify[port]), AskSmart(path, port)});
    }
    for (int pageControl = 0; pageControl < 4; ++pageControl) {
        watch.Clear();
        const auto at = static_cast<std::size_t>(pageControl);
        // The page is stored first and then used through a reference, so pageReads keeps failed
        // and malformed reads too.
        const selection::TPageRead& page = facts.pageReads[at] = selection::ReadPage(entry, pageControl);
        if (!page.Ok) {
            if (pageControl == 0) facts.currentPageFailure = watch.First();
            continue;
        }
        facts.pageProblems[at] = page.Problem();
        // Flags are taken only from a page without a problem, so for each page control at most one
        // of pages and pageProblems is filled.
        if (facts.pageProblems[at].empty()) facts.pages[at] = page.Flags();
    }
    return facts;
}

}  // namespace qx::cli

/*
 * Writes mode data as hex lines to the report and as one hex string to JSON; a failed read gives a
 * message and null.
 */
#include "cli/bridge/mode_data_dump.h"

#include <algorithm>

#include "platform/hex_text.h"

namespace qx::cli {
namespace {

constexpr std::size_t BytesPerLine = 16;

}  // namespace

void ShowModeData(const std::string& label, const selection::TPageRead& page, Report& report, nlohmann::json& into) {
    if (!page.Ok) {
        report.Line("mode data (" + label + "): the read failed");
        into = nullptr;
        return;
    }
    const std::size_t length = sizeof page.ModeData;
    report.Line("mode data (" + label + "; " + std::to_string(page.Moved) + " of " + std::to_string(length) +
                " bytes moved):");
    // With 40 bytes the lines start at 0, 16 and 32, and std::min cuts the last to 8. The offset
    // is printed as one byte, which suits lengths up to 256.
    for (std::size_t offset = 0; offset < length; offset += BytesPerLine) {
        report.Line("  0x" + platform::HexByte(static_cast<std::uint8_t>(offset)) + ": " +
                    platform::HexBytes(page.ModeData + offset, std::min(BytesPerLine, length - offset)));
    }
    into = {{"mode_data", platform::HexBytes(page.ModeData, length)}, {"moved", page.Moved}};
}

}  // namespace qx::cli

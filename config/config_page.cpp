/*
 * Reads and writes the bridge's feature flags with six-byte mode commands sent through the
 * transport. Both directions pass through WithRecovery and so share one failure rule. Read data
 * and the written list have the same layout, a four-byte header and then the page, which puts the
 * flags at byte 8 in both.
 */
#include "config/config_page.h"

#include <cstring>

#include "platform/hex_text.h"
#include "transport/pass_through.h"

namespace qx::config {
namespace {

// Runs the page command and, on failure, clears the bridge's sense data
// unless the device is UASP.
template <typename Command>
int WithRecovery(const TDeviceEntry& entry, Command command) {
    const int ok = command();
    // The result of RequestSense is dropped, so the caller still gets the page command's own
    // failure.
    if (!ok && entry.IsUasp == 0) transport::RequestSense(entry.DevicePath);
    return ok;
}

}  // namespace

ModeCdb BuildModeSenseCdb(std::uint8_t pageControl) {
    // Page control fills the top two bits of byte 2: 1 gives 0x60, 3 gives 0xE0, and higher bits
    // fall off in the cast. The 0x08 in byte 1 asks for no block descriptors, which is what keeps
    // the page at byte 4.
    return {0x1A, 0x08, static_cast<std::uint8_t>((pageControl << 6) | ConfigPageCode), 0x00, 0x40, 0x00};
}

ModeCdb BuildModeSelectCdb(std::uint8_t savePages) {
    return {0x15, static_cast<std::uint8_t>(0x10 | (savePages & 0x01)), 0x00, 0x00,
            static_cast<std::uint8_t>(ConfigParameterListLength), 0x00};
}

int ReadConfigPage(const TDeviceEntry& entry, std::uint8_t* buffer, std::int32_t length, std::uint8_t pageControl) {
    std::uint32_t transferred = 0;
    return ReadConfigPage(entry, buffer, length, pageControl, transferred);
}

int ReadConfigPage(const TDeviceEntry& entry, std::uint8_t* buffer, std::int32_t length, std::uint8_t pageControl,
                   std::uint32_t& transferred) {
    const ModeCdb cdb = BuildModeSenseCdb(pageControl);
    return WithRecovery(entry, [&] {
        return transport::ScsiCommandIn(entry.DevicePath, cdb.data(), cdb.size(), buffer, length, transferred);
    });
}

int WriteConfigPage(const TDeviceEntry& entry, const std::uint8_t* parameterList, std::int32_t length,
                    std::uint8_t savePages) {
    const ModeCdb cdb = BuildModeSelectCdb(savePages);
    return WithRecovery(entry, [&] {
        std::uint32_t transferred = 0;
        return transport::ScsiCommandOut(entry.DevicePath, cdb.data(), cdb.size(), parameterList, length,
                                         transferred);
    });
}

void BuildConfigParameterList(TFeatureFlags flags, std::uint8_t* parameterList) {
    // The buffer must hold at least 12 bytes. Clearing it first leaves the header and the bytes
    // not set below at zero.
    std::memset(parameterList, 0, ConfigParameterListLength);
    parameterList[4] = ConfigPageCode;
    parameterList[5] = 0x06;
    parameterList[6] = 0x30;
    parameterList[8] = flags;
}

TFeatureFlags ExtractFeatureFlags(const std::uint8_t* modeData) { return modeData[8]; }

std::string ConfigPageProblem(const std::uint8_t* modeData) {
    // Byte 0 counts the bytes after itself: the header's other three and the
    // page's eight.
    if (modeData[0] < ConfigParameterListLength - 1) {
        return "mode data length " + std::to_string(modeData[0]) + " does not cover the 8-byte page";
    }
    // Checked before the page code, because a block descriptor would push the page away from byte
    // 4.
    if (modeData[3] != 0) return "block descriptor length " + std::to_string(modeData[3]) + ", not 0";
    // PS (bit 7) says only whether the page can be saved; SPF (bit 6) would
    // mean another layout.
    if ((modeData[4] & 0x7F) != ConfigPageCode) {
        // A savable page reads 0xA0 and passes, since the mask leaves 0x20; 0x60 is refused.
        return "page code byte 0x" + platform::HexByte(modeData[4]) + ", not page 0x20";
    }
    if (modeData[5] != 0x06) return "page length " + std::to_string(modeData[5]) + ", not 6";
    return {};
}

}  // namespace qx::config

#pragma once
// The bridge's configuration page (mode page 0x20): its five feature flags,
// the wire format, and reading and writing it.

#include <array>
#include <cstdint>
#include <string>

#include "device/device_entry.h"

namespace qx::config {

using device::TDeviceEntry;

// A set bit switches the named feature off.
using TFeatureFlags = std::uint8_t;
inline constexpr TFeatureFlags FlagDisableAutoPower = 0x80;
inline constexpr TFeatureFlags FlagDisableU1U2 = 0x20;
inline constexpr TFeatureFlags FlagDisableUasp = 0x10;
inline constexpr TFeatureFlags FlagDisableCdrom = 0x02;
inline constexpr TFeatureFlags FlagDisableSes = 0x01;

// The bits that carry a feature; the other three are written as 0.
inline constexpr TFeatureFlags FeatureFlagMask =
    FlagDisableAutoPower | FlagDisableU1U2 | FlagDisableUasp | FlagDisableCdrom | FlagDisableSes;

inline constexpr std::uint8_t ConfigPageCode = 0x20;
inline constexpr int ConfigParameterListLength = 12;
inline constexpr int ConfigReadLength = 40;

using ModeCdb = std::array<std::uint8_t, 6>;

// MODE SENSE(6) of the page with `pageControl` (two low bits used); it
// announces 64 bytes whatever the transfer asks for.
ModeCdb BuildModeSenseCdb(std::uint8_t pageControl);

// MODE SELECT(6) of a 12-byte page list, with the SP bit from bit 0 of
// `savePages` (other bits would land in reserved CDB bits, so they are dropped).
ModeCdb BuildModeSelectCdb(std::uint8_t savePages);

// MODE SENSE(6) of the page with `pageControl` (two low bits used) into
// `buffer`; REQUEST SENSE follows a failure unless the entry is UASP.
int ReadConfigPage(const TDeviceEntry& entry, std::uint8_t* buffer, std::int32_t length, std::uint8_t pageControl);
// The same, with the byte count the driver reported as moved on success.
int ReadConfigPage(const TDeviceEntry& entry, std::uint8_t* buffer, std::int32_t length, std::uint8_t pageControl,
                   std::uint32_t& transferred);

// MODE SELECT(6) of `parameterList`; the same recovery rule.
int WriteConfigPage(const TDeviceEntry& entry, const std::uint8_t* parameterList, std::int32_t length,
                    std::uint8_t savePages);

// Fills the 12-byte parameter list for `flags`.
void BuildConfigParameterList(TFeatureFlags flags, std::uint8_t* parameterList);

// The flag byte (byte 8) of mode data that ReadConfigPage delivered.
TFeatureFlags ExtractFeatureFlags(const std::uint8_t* modeData);

// Empty when the mode data (at least 12 bytes) hold a well-formed
// configuration page: the mode data length covers the page, there is no
// block descriptor, the page code is 0x20 (SPF clear) and the page length 6.
// Otherwise what is wrong, with the value found, for a message. Reading the
// flags needs none of this; writing on top of a page read does.
std::string ConfigPageProblem(const std::uint8_t* modeData);

}  // namespace qx::config

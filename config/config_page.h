#pragma once
// The bridge's configuration page (mode page 0x20): its five feature flags,
// the wire format, and reading and writing it.

#include <cstdint>

#include "discovery/device_entry.h"

namespace qx::config {

using discovery::TDeviceEntry;

// A set bit switches the named feature off.
using TFeatureFlags = std::uint8_t;
inline constexpr TFeatureFlags FlagDisableAutoPower = 0x80;
inline constexpr TFeatureFlags FlagDisableU1U2 = 0x20;
inline constexpr TFeatureFlags FlagDisableUasp = 0x10;
inline constexpr TFeatureFlags FlagDisableCdrom = 0x02;
inline constexpr TFeatureFlags FlagDisableSes = 0x01;

inline constexpr std::uint8_t ConfigPageCode = 0x20;
inline constexpr int ConfigParameterListLength = 12;
inline constexpr int ConfigReadLength = 40;

// MODE SENSE(6) of the page with `pageControl` (two low bits used) into
// `buffer`; REQUEST SENSE follows a failure unless the entry is UASP.
int ReadConfigPage(const TDeviceEntry& entry, std::uint8_t* buffer, std::int32_t length, std::uint8_t pageControl);

// MODE SELECT(6) of `parameterList` with the SP bit from bit 0 of `savePages`
// (other bits would land in reserved CDB bits, so they are dropped); the same
// recovery rule.
int WriteConfigPage(const TDeviceEntry& entry, const std::uint8_t* parameterList, std::int32_t length,
                    std::uint8_t savePages);

// Fills the 12-byte parameter list for `flags`.
void BuildConfigParameterList(TFeatureFlags flags, std::uint8_t* parameterList);

// The flag byte (byte 8) of mode data that ReadConfigPage delivered.
TFeatureFlags ExtractFeatureFlags(const std::uint8_t* modeData);

}  // namespace qx::config

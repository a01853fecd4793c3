#pragma once
// Which chip of the bridge family a device sits behind.

#include <cstdint>

#include "discovery/device_entry.h"

namespace qx::ident {

using discovery::TDeviceEntry;

// 0 unidentified; 26 the target chip.
using TChipCode = std::uint8_t;
inline constexpr TChipCode TargetChipCode = 26;

TChipCode IdentifyChip(const TDeviceEntry& entry);
int ReadInquiry(const char* devicePath, std::uint8_t* buffer, std::int32_t length);
// `form` is 0xFE or 0xE0, the CDB's first byte.
int QueryChipId(const char* devicePath, std::uint8_t* buffer, std::int32_t length, std::uint8_t form);

}  // namespace qx::ident

#pragma once
// The descriptors a USB device gave when it was enumerated, as Linux keeps
// them (the device's sysfs `descriptors` file: the device descriptor, then
// each configuration with its interface and endpoint descriptors). Pure
// parsing of bytes the device chose: every length is checked.

#include <cstdint>
#include <optional>
#include <span>

namespace qx::discovery::host {

inline constexpr int BulkOnlyProtocol = 0x50;
inline constexpr int UasProtocol = 0x62;

// Whether any alternate setting of interface `interfaceNumber` is a
// mass-storage interface with the UAS protocol; none when the bytes end or
// break off before the answer is certain.
std::optional<bool> OffersUasSetting(std::span<const std::uint8_t> descriptors, int interfaceNumber);

}  // namespace qx::discovery::host

#pragma once
// The file version held in an executable's version resource, read from the
// resource's bytes. Kept apart from the Windows backend so that the parsing
// is tested on recorded resources on every platform.

#include <cstdint>
#include <span>

namespace qx::platform::win32 {

// True with the four file-version numbers of `block`, most significant first,
// when it is a VS_VERSIONINFO block whose value is a VS_FIXEDFILEINFO record;
// false when it is cut short, names another key or carries no fixed record.
bool ParseFileVersion(std::span<const std::uint8_t> block, std::uint16_t (&version)[4]);

}  // namespace qx::platform::win32

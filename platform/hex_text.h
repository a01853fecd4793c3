#pragma once
// Bytes as people read them on the wire: two upper-case hex digits each.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::platform {

// "1A"
std::string HexByte(std::uint8_t byte);

// "1A 08 20": the bytes separated by one space; empty for no bytes.
std::string HexBytes(const std::uint8_t* bytes, std::size_t count);

}  // namespace qx::platform

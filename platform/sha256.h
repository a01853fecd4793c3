#pragma once
// SHA-256 of a byte string, as lower-case hex: a fixed-length name for a
// text of any length and any characters.

#include <string>
#include <string_view>

namespace qx::platform {

// The 64 hex digits of the SHA-256 digest of `bytes`.
std::string Sha256Hex(std::string_view bytes);

}  // namespace qx::platform

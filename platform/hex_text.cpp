/*
 * Looks up a digit for each half of a byte; HexBytes joins such pairs.
 */
#include "platform/hex_text.h"

namespace qx::platform {

std::string HexByte(std::uint8_t byte) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    // 0x1A picks Digits[1] and Digits[10].
    return {Digits[byte >> 4], Digits[byte & 0x0F]};
}

std::string HexBytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += HexByte(bytes[i]);
    }
    return text;
}

}  // namespace qx::platform

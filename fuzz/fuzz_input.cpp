/*
 * Turns the fuzzer's bytes into numbers and texts; every read goes through Byte, so the end of the
 * data is handled in one place.
 */
#include "fuzz/fuzz_input.h"

namespace qx::fuzz {

std::uint8_t FuzzInput::Byte() { return position_ < size_ ? data_[position_++] : 0; }

std::uint16_t FuzzInput::U16() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }

std::uint32_t FuzzInput::U32() { return U16() | (std::uint32_t{U16()} << 16); }

// A bound of 300 takes two bytes: if they make 0x0205, 517 % 300 gives 217.
std::uint32_t FuzzInput::Below(std::uint32_t bound) {
    if (bound <= 1) return 0;
    std::uint32_t value = Byte();
    if (bound > 0x100) value |= std::uint32_t{Byte()} << 8;
    if (bound > 0x10000) value |= std::uint32_t{U16()} << 16;
    return value % bound;
}

void FuzzInput::Fill(std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = Byte();
}

std::string FuzzInput::Text(std::size_t maxLength) {
    const std::size_t length = Below(static_cast<std::uint32_t>(maxLength + 1));
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(Byte());
        // The NUL is consumed; the rest of the drawn length stays unread for the next answer.
        if (c == '\0') break;
        text += c;
    }
    return text;
}

}  // namespace qx::fuzz

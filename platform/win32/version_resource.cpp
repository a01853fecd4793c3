#include "platform/win32/version_resource.h"

#include <cstddef>

namespace qx::platform::win32 {
namespace {

// The block's header: its length, its value's length and type, then the key
// "VS_VERSION_INFO" in UTF-16 with its terminator, padded to 32 bits; the
// fixed record follows.
constexpr char16_t Key[] = u"VS_VERSION_INFO";
constexpr std::size_t KeyOffset = 6;
constexpr std::size_t ValueOffset = (KeyOffset + sizeof Key + 3) & ~std::size_t{3};

// VS_FIXEDFILEINFO: a signature, the structure version, then the file
// version's two 32-bit halves.
constexpr std::size_t FixedRecordSize = 52;
constexpr std::uint32_t FixedRecordSignature = 0xFEEF04BD;
constexpr std::size_t FileVersionHighOffset = 8;
constexpr std::size_t FileVersionLowOffset = 12;

// Resources hold little-endian values whatever the reader.
std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t DoubleWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return Word(bytes, offset) | static_cast<std::uint32_t>(Word(bytes, offset + 2)) << 16;
}

}  // namespace

bool ParseFileVersion(std::span<const std::uint8_t> block, std::uint16_t (&version)[4]) {
    if (block.size() < ValueOffset + FixedRecordSize) return false;
    const std::size_t blockLength = Word(block, 0);
    const std::size_t valueLength = Word(block, 2);
    if (blockLength > block.size() || blockLength < ValueOffset + FixedRecordSize) return false;
    if (valueLength < FixedRecordSize) return false;
    for (std::size_t i = 0; i < std::size(Key); ++i) {
        if (Word(block, KeyOffset + 2 * i) != Key[i]) return false;
    }
    const auto fixed = block.subspan(ValueOffset, FixedRecordSize);
    if (DoubleWord(fixed, 0) != FixedRecordSignature) return false;
    const std::uint32_t high = DoubleWord(fixed, FileVersionHighOffset);
    const std::uint32_t low = DoubleWord(fixed, FileVersionLowOffset);
    version[0] = static_cast<std::uint16_t>(high >> 16);
    version[1] = static_cast<std::uint16_t>(high & 0xFFFF);
    version[2] = static_cast<std::uint16_t>(low >> 16);
    version[3] = static_cast<std::uint16_t>(low & 0xFFFF);
    return true;
}

}  // namespace qx::platform::win32

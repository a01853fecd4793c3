#pragma once
// Sense data in words: the sense key and the additional sense code of a
// device's answer, in fixed or descriptor format, worded as the standard's
// tables word them ("Illegal Request: Invalid field in parameter list").
// Pure functions on bytes, so they are tested on recorded replies.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qx::transport {

struct SenseFacts {
    std::uint8_t responseCode = 0;  // 0x70/0x71 fixed, 0x72/0x73 descriptor
    std::uint8_t key = 0;
    std::optional<std::uint8_t> asc;   // none: the data ends before it
    std::optional<std::uint8_t> ascq;
    [[nodiscard]] bool Deferred() const { return responseCode == 0x71 || responseCode == 0x73; }
};

// The facts of sense data in fixed (0x70, 0x71) or descriptor (0x72, 0x73)
// format; none for any other response code or data too short for the key.
// Fields that the additional length or the data itself do not cover are none.
std::optional<SenseFacts> DecodeSense(std::span<const std::uint8_t> data);

// "Illegal Request"; every 4-bit key has a name.
const char* SenseKeyName(std::uint8_t key);

// "Invalid field in parameter list"; a code outside the table is given as
// "ASC=4C ASCQ=00" (with "vendor specific" before it from 0x80 on).
std::string AdditionalSenseText(std::uint8_t asc, std::uint8_t ascq);

// "Illegal Request: Invalid field in parameter list", with " (deferred)" for
// a deferred error; the key alone when the data held no additional sense code.
std::string SenseText(const SenseFacts& facts);

}  // namespace qx::transport

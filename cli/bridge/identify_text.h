#pragma once
// Text fields of ATA IDENTIFY data: model, serial number, firmware revision.

#include <cstdint>
#include <string>

namespace qx::cli {

struct IdentifyStrings {
    std::string model;     // words 27-46
    std::string serial;    // words 10-19
    std::string firmware;  // words 23-26
};

// `identify` holds 512 bytes. Each word carries its first character in the
// high byte; padding spaces and NULs are trimmed, and anything that is no
// printable ASCII character becomes '?'.
IdentifyStrings ReadIdentifyStrings(const std::uint8_t* identify);

}  // namespace qx::cli

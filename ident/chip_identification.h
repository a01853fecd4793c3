#pragma once
// Which chip of the bridge family a device sits behind.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/device_entry.h"

namespace qx::ident {

using device::TDeviceEntry;

// 0 unidentified; 26 the target chip.
using TChipCode = std::uint8_t;
inline constexpr TChipCode TargetChipCode = 26;

TChipCode IdentifyChip(const TDeviceEntry& entry);

// The chip's name as the identifier table writes it ("k753"); none for a
// code the table does not name (0 among them).
std::optional<std::string_view> ChipName(TChipCode code);

// Identification as a user may want to see it: the code and what gave it.
struct ChipIdentification {
    enum class Source { None, InquiryIdentifier, ChipIdQuery };
    TChipCode code = 0;
    bool inquiryRead = false;             // the INQUIRY answered; without it nothing could tell the chip
    Source source = Source::None;
    std::string rowText;                  // the table row that matched: "k753", or "752" of the query
    std::uint8_t queryForm = 0;           // 0xFE or 0xE0 when the query gave the code
    bool revisionAsked = false;           // the code called for the revision read
    bool revised = false;                 // the revision text made the code that of the revised chip
    std::optional<std::string> revision;  // the revision text, when asked and answered
    std::array<std::uint8_t, 40> inquiry{};  // the INQUIRY answer as it came, when it answered
};

// The same commands as IdentifyChip, in the same order, keeping what each
// reply told.
ChipIdentification IdentifyChipInDetail(const TDeviceEntry& entry);

// The chip-revision text (up to 8 bytes, to its NUL); none when the read
// failed.
std::optional<std::string> ReadRevisionText(const char* devicePath);
int ReadInquiry(const char* devicePath, std::uint8_t* buffer, std::int32_t length);
// `form` is 0xFE or 0xE0, the CDB's first byte.
int QueryChipId(const char* devicePath, std::uint8_t* buffer, std::int32_t length, std::uint8_t form);

}  // namespace qx::ident

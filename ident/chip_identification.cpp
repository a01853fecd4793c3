/*
 * Finds out which chip a device sits behind, from its own answers. IdentifyChipInDetail fills one
 * ChipIdentification step by step: the INQUIRY identifier is looked up first, the chip-ID query
 * follows only while the code is still 0, and code 4 from either source leads to the revision
 * read, which may turn it into 19. A failed INQUIRY ends the identification at once, with no
 * further command.
 */
#include "ident/chip_identification.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "transport/pass_through.h"
#include "transport/vendor_commands.h"

namespace qx::ident {
namespace {

// The text is compared over its own length with no bounds check, so a row must fit the rest of the
// reply: offset 36 plus 4 characters just fills the 40 INQUIRY bytes.
struct ChipTextRow {
    std::string_view text;
    TChipCode code;
};

// Compared in this order; the first equal row wins.
constexpr ChipTextRow IdentifierTable[] = {
    {"k710", 1},  {"k711", 20}, {"k712", 16}, {"k713", 4},  {"k714", 6},  {"k720", 7},
    {"k721", 8},  {"k722", 9},  {"k723", 10}, {"k740", 11}, {"k741", 17}, {"k742", 18},
    {"k750", 14}, {"k751", 15}, {"k743", 12}, {"k752", 13}, {"k753", 26},
};

// The chips of codes 8 and 26 answer the query with numbers of no row: only
// their INQUIRY identifier tells them.
constexpr ChipTextRow ChipNumberTable[] = {
    {"710", 1},  {"711", 20}, {"712", 16}, {"713", 4},  {"714", 6},  {"720", 7},  {"741", 17}, {"742", 18},
    {"722", 9},  {"723", 10}, {"740", 11}, {"743", 12}, {"752", 13}, {"750", 14}, {"751", 15},
};

constexpr TChipCode RevisableChipCode = 4;
// In neither table: only the revision read gives this code, and ChipName answers for it before
// searching the rows.
constexpr TChipCode RevisedChipCode = 19;
constexpr std::string_view RevisedChipText = "k713S";

constexpr std::int32_t InquiryLength = 40;
constexpr int InquiryIdentifierOffset = 36;
constexpr std::int32_t ChipIdReplyLength = 16;
// Sent as CDB bytes 1 and 2 of the query and expected back as the first two bytes of the reply.
constexpr std::uint8_t ChipIdSignature[2] = {0xF4, 0xE7};
constexpr int ChipNumberOffset = 8;
constexpr std::int32_t ChipRevisionLength = 40;
constexpr std::size_t ChipRevisionTextLength = 8;
constexpr std::uint8_t ChipIdFirstForm = 0xFE;
constexpr std::uint8_t ChipIdSecondForm = 0xE0;

// Byte for byte and case-sensitive: a row matches only when each of its
// characters equals the byte at the same place.
bool SameBytes(const std::uint8_t* bytes, std::string_view text) {
    return std::memcmp(bytes, text.data(), text.size()) == 0;
}

template <std::size_t N>
const ChipTextRow* Lookup(const ChipTextRow (&table)[N], const std::uint8_t* bytes) {
    for (const ChipTextRow& row : table) {
        if (SameBytes(bytes, row.text)) return &row;
    }
    return nullptr;
}

void Take(ChipIdentification& identification, const ChipTextRow* row, ChipIdentification::Source source) {
    if (row == nullptr) return;
    identification.code = row->code;
    identification.source = source;
    identification.rowText = row->text;
}

// False when the device refused the query in `form`. A reply without the
// signature is no chip-ID reply at all: code 0.
bool AskChipNumber(const char* devicePath, std::uint8_t form, ChipIdentification& identification) {
    // Cleared first because QueryChipId drops the transferred count: bytes that a short reply
    // leaves unwritten stay 0 and match neither the signature nor a row.
    std::uint8_t reply[ChipIdReplyLength] = {};
    if (!QueryChipId(devicePath, reply, sizeof reply, form)) return false;
    // True all the same: the command succeeded, so IdentifyByQuery does not go on to the second
    // form.
    if (reply[0] != ChipIdSignature[0] || reply[1] != ChipIdSignature[1]) return true;
    // With F4 E7 at the start and "752" at offset 8, the code becomes 13.
    Take(identification, Lookup(ChipNumberTable, reply + ChipNumberOffset), ChipIdentification::Source::ChipIdQuery);
    // A nonzero code can only come from the lookup above, as the query is sent only while the code
    // is 0.
    identification.queryForm = identification.code != 0 ? form : 0;
    return true;
}

void IdentifyByQuery(const char* devicePath, ChipIdentification& identification) {
    if (!AskChipNumber(devicePath, ChipIdFirstForm, identification)) {
        AskChipNumber(devicePath, ChipIdSecondForm, identification);
    }
}

}  // namespace

std::optional<std::string> ReadRevisionText(const char* devicePath) {
    std::uint8_t revision[ChipRevisionLength] = {};
    if (!transport::ReadChipRevision(devicePath, revision, sizeof revision)) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(revision);
    // The search stops after 8 bytes: "k713S" and a NUL give 5 characters, and without a NUL all 8
    // are taken. A leading NUL gives an empty text, which still counts as read.
    return std::string(text, std::find(text, text + ChipRevisionTextLength, '\0'));
}

std::optional<std::string_view> ChipName(TChipCode code) {
    if (code == RevisedChipCode) return RevisedChipText;
    for (const ChipTextRow& row : IdentifierTable) {
        if (row.code == code) return row.text;
    }
    return std::nullopt;
}

TChipCode IdentifyChip(const TDeviceEntry& entry) { return IdentifyChipInDetail(entry).code; }

ChipIdentification IdentifyChipInDetail(const TDeviceEntry& entry) {
    ChipIdentification identification;
    const char* path = entry.DevicePath;
    std::uint8_t* inquiry = identification.inquiry.data();
    static_assert(sizeof identification.inquiry == InquiryLength);
    if (!ReadInquiry(path, inquiry, InquiryLength)) {
        // A failed command may have left bytes in the buffer; they must not pass for an answer.
        identification.inquiry.fill(0);
        return identification;
    }
    identification.inquiryRead = true;
    Take(identification, Lookup(IdentifierTable, inquiry + InquiryIdentifierOffset),
         ChipIdentification::Source::InquiryIdentifier);
    if (identification.code == 0) IdentifyByQuery(path, identification);
    if (identification.code == RevisableChipCode) {
        identification.revisionAsked = true;
        identification.revision = ReadRevisionText(path);
        // A failed read leaves code 4 standing; "k713S" at the start gives 19, whatever follows
        // it.
        identification.revised = identification.revision && identification.revision->starts_with(RevisedChipText);
        if (identification.revised) identification.code = RevisedChipCode;
    }
    return identification;
}

int ReadInquiry(const char* devicePath, std::uint8_t* buffer, std::int32_t length) {
    // The length has one byte in the CDB, so it must not exceed 255; 40 goes out as 0x28.
    const std::uint8_t cdb[12] = {0x12, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(length), 0, 0, 0, 0, 0, 0, 0};
    std::uint32_t transferred = 0;
    return transport::ScsiCommandIn(devicePath, cdb, sizeof cdb, buffer, length, transferred);
}

int QueryChipId(const char* devicePath, std::uint8_t* buffer, std::int32_t length, std::uint8_t form) {
    const std::uint8_t cdb[12] = {form, ChipIdSignature[0], ChipIdSignature[1], 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::uint32_t transferred = 0;
    return transport::ScsiCommandIn(devicePath, cdb, sizeof cdb, buffer, length, transferred);
}

}  // namespace qx::ident

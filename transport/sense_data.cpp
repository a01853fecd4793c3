/*
 * Decodes raw sense bytes and words them for a reader. DecodeSense takes the response code, key
 * and additional codes out of either layout into a SenseFacts, and SenseText joins the key's name
 * with the table's wording for the code pair. The functions share only constant tables, so they
 * can be called in any order.
 */
#include "transport/sense_data.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace qx::transport {
namespace {

// One table row; a lookup must match both bytes, so a qualifier without its own row does not fall
// back to the row with qualifier 0x00.
struct AdditionalSense {
    std::uint8_t asc;
    std::uint8_t ascq;
    const char* text;
};

// The codes a bridge, a drive behind it or the USB path can plausibly
// report, in the standard's wording, in code order.
constexpr AdditionalSense AdditionalSenseTable[] = {
    {0x00, 0x00, "No additional sense information"},
    {0x00, 0x06, "I/O process terminated"},
    {0x00, 0x16, "Operation in progress"},
    {0x00, 0x17, "Cleaning requested"},
    {0x00, 0x1D, "ATA pass through information available"},
    {0x02, 0x00, "No seek complete"},
    {0x03, 0x00, "Peripheral device write fault"},
    {0x04, 0x00, "Logical unit not ready, cause not reportable"},
    {0x04, 0x01, "Logical unit is in process of becoming ready"},
    {0x04, 0x02, "Logical unit not ready, initializing command required"},
    {0x04, 0x03, "Logical unit not ready, manual intervention required"},
    {0x04, 0x04, "Logical unit not ready, format in progress"},
    {0x04, 0x09, "Logical unit not ready, self-test in progress"},
    {0x04, 0x11, "Logical unit not ready, notify (enable spinup) required"},
    {0x05, 0x00, "Logical unit does not respond to selection"},
    {0x08, 0x00, "Logical unit communication failure"},
    {0x08, 0x01, "Logical unit communication time-out"},
    {0x08, 0x02, "Logical unit communication parity error"},
    {0x08, 0x03, "Logical unit communication CRC error (Ultra-DMA/32)"},
    {0x0C, 0x00, "Write error"},
    {0x0C, 0x02, "Write error - auto reallocation failed"},
    {0x10, 0x00, "Id CRC or ECC error"},
    {0x11, 0x00, "Unrecovered read error"},
    {0x11, 0x04, "Unrecovered read error - auto reallocate failed"},
    {0x14, 0x01, "Record not found"},
    {0x1A, 0x00, "Parameter list length error"},
    {0x20, 0x00, "Invalid command operation code"},
    {0x21, 0x00, "Logical block address out of range"},
    {0x24, 0x00, "Invalid field in CDB"},
    {0x25, 0x00, "Logical unit not supported"},
    {0x26, 0x00, "Invalid field in parameter list"},
    {0x26, 0x01, "Parameter not supported"},
    {0x26, 0x02, "Parameter value invalid"},
    {0x26, 0x03, "Threshold parameters not supported"},
    {0x27, 0x00, "Write protected"},
    {0x28, 0x00, "Not ready to ready change, medium may have changed"},
    {0x29, 0x00, "Power on, reset, or bus device reset occurred"},
    {0x29, 0x01, "Power on occurred"},
    {0x29, 0x02, "SCSI bus reset occurred"},
    {0x29, 0x03, "Bus device reset function occurred"},
    {0x29, 0x04, "Device internal reset"},
    {0x2A, 0x00, "Parameters changed"},
    {0x2A, 0x01, "Mode parameters changed"},
    {0x2C, 0x00, "Command sequence error"},
    {0x31, 0x00, "Medium format corrupted"},
    {0x39, 0x00, "Saving parameters not supported"},
    {0x3A, 0x00, "Medium not present"},
    {0x3E, 0x00, "Logical unit has not self-configured yet"},
    {0x3F, 0x00, "Target operating conditions have changed"},
    {0x3F, 0x01, "Microcode has been changed"},
    {0x44, 0x00, "Internal target failure"},
    {0x47, 0x00, "SCSI parity error"},
    {0x4E, 0x00, "Overlapped commands attempted"},
    {0x53, 0x02, "Medium removal prevented"},
    {0x5D, 0x00, "Failure prediction threshold exceeded"},
    {0x64, 0x00, "Illegal mode for this track"},
};

// The sense key is the index, so the order of the names is their meaning and all 16 places must
// stay filled.
constexpr std::array<const char*, 16> SenseKeyNames = {
    "No Sense",        "Recovered Error", "Not Ready",       "Medium Error",
    "Hardware Error",  "Illegal Request", "Unit Attention",  "Data Protect",
    "Blank Check",     "Vendor specific", "Copy Aborted",    "Aborted Command",
    "Equal",           "Volume Overflow", "Miscompare",      "Completed",
};

// Reads a byte only if it lies before both `end`, which is exclusive, and the real end of the
// data. A device may announce more than it delivered, so neither limit is enough alone.
std::optional<std::uint8_t> ByteAt(std::span<const std::uint8_t> data, std::size_t offset, std::size_t end) {
    if (offset >= end || offset >= data.size()) return std::nullopt;
    return data[offset];
}

}  // namespace

std::optional<SenseFacts> DecodeSense(std::span<const std::uint8_t> data) {
    if (data.empty()) return std::nullopt;
    SenseFacts facts;
    // The top bit is a separate flag in fixed format, not part of the code: 0xF0 is treated as
    // 0x70.
    facts.responseCode = data[0] & 0x7F;
    switch (facts.responseCode) {
        case 0x70:
        case 0x71: {
            if (data.size() < 3) return std::nullopt;
            // The upper half of this byte holds other flags, so only the low four bits are the
            // key.
            facts.key = data[2] & 0x0F;
            // The additional length (byte 7) says how far the data is meant;
            // a device that moved fewer bytes ends it earlier.
            const std::size_t end = data.size() < 8 ? 0 : 8 + std::size_t{data[7]};
            // With byte 7 at 0x0A the end is 18 and both codes are covered; at 5 it is 13, which
            // keeps the code at byte 12 but drops the qualifier. Without byte 7 the end is 0 and
            // both are none, though the key still stands.
            facts.asc = ByteAt(data, 12, end);
            facts.ascq = ByteAt(data, 13, end);
            return facts;
        }
        case 0x72:
        case 0x73:
            // Descriptor format packs key, code and qualifier into bytes 1 to 3, ahead of the
            // length byte, so two bytes are enough for a key.
            if (data.size() < 2) return std::nullopt;
            facts.key = data[1] & 0x0F;
            // Only the size of the data limits these two fields; the additional length counts
            // bytes that come after them.
            facts.asc = ByteAt(data, 2, data.size());
            facts.ascq = ByteAt(data, 3, data.size());
            return facts;
        default:
            // A buffer still full of zeros ends here, as response code 0, and is not mistaken for
            // a "No Sense" answer.
            return std::nullopt;
    }
}

// The mask keeps the index inside the 16 names whatever the caller passes.
const char* SenseKeyName(std::uint8_t key) { return SenseKeyNames[key & 0x0F]; }

std::string AdditionalSenseText(std::uint8_t asc, std::uint8_t ascq) {
    const auto* found = std::find_if(std::begin(AdditionalSenseTable), std::end(AdditionalSenseTable),
                                     [&](const AdditionalSense& row) { return row.asc == asc && row.ascq == ascq; });
    // The table holds string literals, so the text found is copied into the returned string.
    if (found != std::end(AdditionalSenseTable)) return found->text;
    char text[40];
    // The longest result is 30 characters plus the terminator, within the 40 bytes. The pair 3A 01
    // has no row and gives "ASC=3A ASCQ=01".
    std::snprintf(text, sizeof text, "%sASC=%02X ASCQ=%02X", asc >= 0x80 ? "vendor specific " : "", asc, ascq);
    return text;
}

std::string SenseText(const SenseFacts& facts) {
    // What follows depends on whether a code is present, not on its value: a present 0x00 adds "No
    // additional sense information", while an absent one leaves the key alone.
    std::string text = SenseKeyName(facts.key);
    // A qualifier cut off by the data's end is read as 0, the code's general meaning.
    if (facts.asc) text += ": " + AdditionalSenseText(*facts.asc, facts.ascq.value_or(0));
    // A deferred error belongs to an earlier command, not to the one that has just returned it.
    if (facts.Deferred()) text += " (deferred)";
    return text;
}

}  // namespace qx::transport

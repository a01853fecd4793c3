/*
 * Turns bulk-pipe bytes from the host into command structs, and builds the answers the device
 * sends back, for both framings. Bulk-only fields are little-endian and go through the two local
 * helpers, while UAS fields are big-endian and use the shared ones, so the two sets must not be
 * mixed. A parser checks the size before it reads a field and returns none for anything it does
 * not accept. A builder starts from a zeroed buffer, so a field it does not write goes out as 0.
 */
#include "sim/usbip/storage_wire.h"

#include <algorithm>

#include "sim/usbip/big_endian.h"

namespace qx::sim::usbip {
namespace {

constexpr std::uint32_t CommandSignature = 0x43425355;  // "USBC", little-endian on the wire
constexpr std::uint32_t StatusSignature = 0x53425355;   // "USBS"
constexpr std::size_t UasCommandSize = 32;
constexpr std::size_t UasTaskManagementSize = 16;
constexpr std::size_t UasCdbOffset = 16;
constexpr std::size_t UasCdbSize = 16;

std::uint32_t GetLe32(std::span<const std::uint8_t> in, std::size_t at) {
    // Each byte is widened to 32 unsigned bits before its shift; promoted to int instead, a top
    // byte of 0x80 or more would reach the sign bit.
    return std::uint32_t{in[at]} | std::uint32_t{in[at + 1]} << 8 | std::uint32_t{in[at + 2]} << 16 |
           std::uint32_t{in[at + 3]} << 24;
}

void PutLe32(Bytes& out, std::size_t at, std::uint32_t value) {
    // Lowest byte first: the value 0x43425355 would go out as 55 53 42 43.
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::optional<CommandWrapper> ParseCommandWrapper(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != CommandWrapperSize || GetLe32(bytes, 0) != CommandSignature) return std::nullopt;
    // The low five bits hold the length, and the limit of 16 below keeps the CDB copy inside the
    // wrapper: 15 + 16 = 31, its whole size.
    const std::uint8_t cdbLength = bytes[14] & 0x1F;
    if (cdbLength == 0 || cdbLength > 16) return std::nullopt;
    CommandWrapper wrapper;
    wrapper.tag = GetLe32(bytes, 4);
    wrapper.transferLength = GetLe32(bytes, 8);
    wrapper.in = (bytes[12] & 0x80) != 0;
    wrapper.lun = bytes[13] & 0x0F;
    wrapper.cdb.assign(bytes.begin() + 15, bytes.begin() + 15 + cdbLength);
    return wrapper;
}

Bytes StatusWrapper(std::uint32_t tag, std::uint32_t residue, WrapperStatus status) {
    Bytes out(StatusWrapperSize, 0);
    PutLe32(out, 0, StatusSignature);
    PutLe32(out, 4, tag);
    PutLe32(out, 8, residue);
    out[12] = static_cast<std::uint8_t>(status);
    return out;
}

std::optional<UasRequest> ParseUasRequest(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    UasRequest request;
    // Longer IUs are accepted and their extra bytes ignored; shorter ones fall through to none.
    if (bytes[0] == static_cast<std::uint8_t>(UasIu::Command) && bytes.size() >= UasCommandSize) {
        request.command = UasCommand{GetBe16(bytes, 2),
                                     Bytes(bytes.begin() + UasCdbOffset, bytes.begin() + UasCdbOffset + UasCdbSize)};
        return request;
    }
    if (bytes[0] == static_cast<std::uint8_t>(UasIu::TaskManagement) && bytes.size() >= UasTaskManagementSize) {
        request.taskManagement = UasTaskManagement{GetBe16(bytes, 2), bytes[4], GetBe16(bytes, 6)};
        return request;
    }
    return std::nullopt;
}

Bytes UasSense(std::uint16_t tag, std::uint8_t scsiStatus, std::span<const std::uint8_t> sense) {
    // Sized once: growing a 16-byte vector here trips GCC 12's bounds warning.
    Bytes out(16 + sense.size(), 0);
    out[0] = static_cast<std::uint8_t>(UasIu::Sense);
    PutBe16(out, 2, tag);
    out[6] = scsiStatus;
    // Sense data starts at offset 16: with 18 bytes of it the IU is 34 bytes long, without any it
    // is the bare 16.
    PutBe16(out, 14, static_cast<std::uint16_t>(sense.size()));
    std::copy(sense.begin(), sense.end(), out.begin() + 16);
    return out;
}

Bytes UasReady(UasIu which, std::uint16_t tag) {
    Bytes out(4, 0);
    out[0] = static_cast<std::uint8_t>(which);
    PutBe16(out, 2, tag);
    return out;
}

Bytes UasResponse(std::uint16_t tag, std::uint8_t responseCode) {
    Bytes out(8, 0);
    out[0] = static_cast<std::uint8_t>(UasIu::Response);
    PutBe16(out, 2, tag);
    out[7] = responseCode;
    return out;
}

}  // namespace qx::sim::usbip

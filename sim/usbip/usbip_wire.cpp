/*
 * Converts between USB/IP messages and structs, for both ends of the import exchange and for the
 * device side of the URB traffic. An import message opens with an 8-byte operation header; the
 * functions that size the rest let a reader take those 8 bytes first and then just what follows.
 * After the import, each message starts with a 48-byte header in which the same offset can mean
 * different things for a submit and an unlink. The functions work on memory alone and keep no
 * state, so reading and writing the socket is the caller's part.
 */
#include "sim/usbip/usbip_wire.h"

#include <algorithm>

#include "sim/usbip/big_endian.h"

namespace qx::sim::usbip {
namespace {

constexpr std::uint16_t ProtocolVersion = 0x0111;
constexpr std::uint16_t ImportRequestCode = 0x8003;
constexpr std::uint16_t ImportReplyCode = 0x0003;
constexpr std::uint32_t RetSubmitCode = 3;
constexpr std::uint32_t RetUnlinkCode = 4;
constexpr std::size_t OperationHeaderSize = 8;
constexpr std::size_t DevicePathSize = 256;

// Fills the two fields both answers share. The seqnum ties the answer to its request; the other 40
// bytes stay 0 unless the caller sets them.
Bytes ReplyHeader(std::uint32_t code, std::uint32_t seqnum) {
    Bytes out(UrbHeaderSize, 0);
    PutBe32(out, 0, code);
    PutBe32(out, 4, seqnum);
    return out;
}

}  // namespace

std::optional<UrbHeader> ParseUrbHeader(std::span<const std::uint8_t, UrbHeaderSize> header) {
    const std::uint32_t code = GetBe32(header, 0);
    // Checked before the cast below, so the enum holds one of its two named values.
    if (code != 1 && code != 2) return std::nullopt;
    UrbHeader parsed;
    parsed.command = static_cast<UrbCommand>(code);
    parsed.seqnum = GetBe32(header, 4);
    parsed.devid = GetBe32(header, 8);
    // A direction of 1 means IN; any other value is taken as OUT.
    parsed.in = GetBe32(header, 12) == 1;
    parsed.endpoint = static_cast<std::uint8_t>(GetBe32(header, 16) & 0x0F);
    // An unlink has the seqnum of the URB to cancel at offset 20. It returns here because the
    // submit fields further on have no meaning for it, and they keep their defaults.
    if (parsed.command == UrbCommand::Unlink) {
        parsed.unlinkSeqnum = GetBe32(header, 20);
        return parsed;
    }
    parsed.transferLength = GetBe32(header, 24);
    // The host marks "no isochronous packets" either as 0 or as all ones.
    const std::uint32_t packets = GetBe32(header, 32);
    parsed.packets = packets == 0xFFFFFFFF ? 0 : packets;
    std::copy_n(header.begin() + 40, 8, parsed.setup.begin());
    return parsed;
}

Bytes RetSubmit(std::uint32_t seqnum, std::int32_t status, std::span<const std::uint8_t> inData,
                std::uint32_t outLength) {
    Bytes out = ReplyHeader(RetSubmitCode, seqnum);
    PutBe32(out, 20, static_cast<std::uint32_t>(status));
    // One length field serves both directions. An IN answer without data falls back to outLength,
    // which is 0 unless the caller passes something else, so an empty or stalled IN reports 0
    // bytes.
    PutBe32(out, 24, inData.empty() ? outLength : static_cast<std::uint32_t>(inData.size()));
    out.insert(out.end(), inData.begin(), inData.end());
    return out;
}

Bytes RetUnlink(std::uint32_t seqnum, std::int32_t status) {
    Bytes out = ReplyHeader(RetUnlinkCode, seqnum);
    PutBe32(out, 20, static_cast<std::uint32_t>(status));
    return out;
}

Bytes ImportRequest(const std::string& busId) {
    Bytes out(ImportRequestSize, 0);
    PutBe16(out, 0, ProtocolVersion);
    PutBe16(out, 2, ImportRequestCode);
    // At most 31 characters are copied, so the 32-byte field keeps a terminating 0.
    std::copy_n(busId.begin(), std::min(busId.size(), BusIdSize - 1), out.begin() + OperationHeaderSize);
    return out;
}

std::size_t ImportRequestRest(std::span<const std::uint8_t, 8> header) {
    // With the 8 bytes already read this makes 8 + 32 = 40, the size ParseImportRequest takes.
    return GetBe16(header, 2) == ImportRequestCode ? BusIdSize : 0;
}

std::optional<std::string> ParseImportRequest(std::span<const std::uint8_t, ImportRequestSize> request) {
    if (GetBe16(request, 2) != ImportRequestCode) return std::nullopt;
    const auto busId = request.subspan(OperationHeaderSize, BusIdSize);
    // The ID ends at the first 0; a field without one is taken whole, as 32 characters.
    const auto end = std::find(busId.begin(), busId.end(), 0);
    return std::string(busId.begin(), end);
}

Bytes ImportReply(const ExportedDevice* device) {
    Bytes out(OperationHeaderSize, 0);
    PutBe16(out, 0, ProtocolVersion);
    PutBe16(out, 2, ImportReplyCode);
    // Any status but 0 refuses, and a refusal ends after these 8 bytes: the other side must not
    // wait for a device record.
    PutBe32(out, 4, device == nullptr ? 1 : 0);
    if (device == nullptr) return out;
    // 8 header + 256 path + 32 bus ID + 24 bytes of numbers = 320. The numbers start at 296, and
    // the last one set below, at offset 23 from there, is byte 319.
    out.resize(ImportReplySize, 0);
    std::size_t at = OperationHeaderSize;
    const std::string path = "/sys/devices/usbip/" + device->busId;
    std::copy_n(path.begin(), std::min(path.size(), DevicePathSize - 1), out.begin() + at);
    at += DevicePathSize;
    std::copy_n(device->busId.begin(), std::min(device->busId.size(), BusIdSize - 1), out.begin() + at);
    at += BusIdSize;
    PutBe32(out, at, device->busNumber);
    PutBe32(out, at + 4, device->deviceNumber);
    PutBe32(out, at + 8, HighSpeed);
    PutBe16(out, at + 12, device->vendorId);
    PutBe16(out, at + 14, device->productId);
    PutBe16(out, at + 16, device->bcdDevice);
    // Class, subclass and protocol of the device stay 0: the interfaces say what it is.
    out[at + 21] = 1;  // bConfigurationValue
    out[at + 22] = 1;  // bNumConfigurations
    out[at + 23] = device->interfaces;
    return out;
}

std::size_t ImportReplyRest(std::span<const std::uint8_t, 8> header) {
    const bool accepted = GetBe16(header, 2) == ImportReplyCode && GetBe32(header, 4) == 0;
    return accepted ? ImportReplySize - OperationHeaderSize : 0;
}

std::optional<ExportedDevice> ParseImportReply(std::span<const std::uint8_t> reply) {
    // The size is tested first because taking the first 8 bytes of a shorter span is undefined.
    if (reply.size() != ImportReplySize || ImportReplyRest(reply.first<8>()) == 0) return std::nullopt;
    const std::size_t busIdAt = OperationHeaderSize + DevicePathSize;
    // The same offset, 296, from which ImportReply writes the numbers; the two functions must
    // change together.
    const std::size_t at = busIdAt + BusIdSize;
    ExportedDevice device;
    const auto busId = reply.subspan(busIdAt, BusIdSize);
    device.busId.assign(busId.begin(), std::find(busId.begin(), busId.end(), 0));
    device.busNumber = GetBe32(reply, at);
    device.deviceNumber = GetBe32(reply, at + 4);
    device.vendorId = GetBe16(reply, at + 12);
    device.productId = GetBe16(reply, at + 14);
    device.bcdDevice = GetBe16(reply, at + 16);
    device.interfaces = reply[at + 23];
    return device;
}

}  // namespace qx::sim::usbip

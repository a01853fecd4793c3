#pragma once
// The USB/IP wire format as the kernel's virtual host controller speaks it:
// the import exchange that opens a connection, then one 48-byte header per
// URB submitted or unlinked, and one per answer. All fields are big-endian.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/scenario.h"

namespace qx::sim::usbip {

inline constexpr std::size_t UrbHeaderSize = 48;
inline constexpr std::size_t ImportRequestSize = 40;  // operation header and bus ID
inline constexpr std::size_t ImportReplySize = 320;   // operation header and device record
inline constexpr std::size_t BusIdSize = 32;
inline constexpr std::uint32_t HighSpeed = 3;         // the kernel's USB_SPEED_HIGH

// URB completion codes the host understands (negated errno values).
inline constexpr std::int32_t UrbOk = 0;
inline constexpr std::int32_t UrbStall = -32;        // EPIPE
inline constexpr std::int32_t UrbUnlinked = -104;    // ECONNRESET

enum class UrbCommand : std::uint32_t { Submit = 1, Unlink = 2 };

// One CMD_SUBMIT or CMD_UNLINK header from the host.
struct UrbHeader {
    UrbCommand command = UrbCommand::Submit;
    std::uint32_t seqnum = 0;
    std::uint32_t devid = 0;
    bool in = false;               // direction of the transfer
    std::uint8_t endpoint = 0;     // number, without the direction bit
    std::uint32_t transferLength = 0;
    std::uint32_t packets = 0;     // isochronous descriptors that follow; never used by storage
    std::array<std::uint8_t, 8> setup{};
    std::uint32_t unlinkSeqnum = 0;
};

// The header, or none when it names a command the host never sends.
std::optional<UrbHeader> ParseUrbHeader(std::span<const std::uint8_t, UrbHeaderSize> header);

// RET_SUBMIT. An IN transfer carries its data after the header; an OUT
// transfer reports `outLength` bytes taken and carries none, as the host reads
// nothing more for it.
Bytes RetSubmit(std::uint32_t seqnum, std::int32_t status, std::span<const std::uint8_t> inData,
                std::uint32_t outLength = 0);
Bytes RetUnlink(std::uint32_t seqnum, std::int32_t status);

// OP_REQ_IMPORT for the device on `busId`, and its bus ID when read back
// (none when the bytes are no import request).
Bytes ImportRequest(const std::string& busId);
// The size of the rest of a request whose first 8 bytes are `header`: the bus
// ID of an import request; 0 for any other request, which this server does
// not serve.
std::size_t ImportRequestRest(std::span<const std::uint8_t, 8> header);
std::optional<std::string> ParseImportRequest(std::span<const std::uint8_t, ImportRequestSize> request);

// What an import reply tells the host about the device.
struct ExportedDevice {
    std::string busId;
    std::uint32_t busNumber = 1;
    std::uint32_t deviceNumber = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0;
    std::uint8_t interfaces = 1;
};

// OP_REP_IMPORT: status 0 with the device record, or a refusal (header only).
Bytes ImportReply(const ExportedDevice* device);
// The size of the rest of a reply whose first 8 bytes are `header`: the
// device record after a success, nothing after a refusal or a bad header.
std::size_t ImportReplyRest(std::span<const std::uint8_t, 8> header);
// The device of a successful reply, or none.
std::optional<ExportedDevice> ParseImportReply(std::span<const std::uint8_t> reply);

// The device ID the host must write to the attach file for this device.
inline std::uint32_t DeviceId(const ExportedDevice& device) { return device.busNumber << 16 | device.deviceNumber; }

}  // namespace qx::sim::usbip

#pragma once
// The two mass-storage framings a bridge speaks on its bulk pipes: the
// bulk-only transport's command and status wrappers, and the information
// units of the USB attached SCSI protocol.

#include <cstdint>
#include <optional>
#include <span>

#include "sim/scenario.h"

namespace qx::sim::usbip {

inline constexpr std::size_t CommandWrapperSize = 31;
inline constexpr std::size_t StatusWrapperSize = 13;

// A bulk-only command block wrapper.
struct CommandWrapper {
    std::uint32_t tag = 0;
    std::uint32_t transferLength = 0;
    bool in = false;
    std::uint8_t lun = 0;
    Bytes cdb;  // the wrapper's CDB length of bytes
};

// The wrapper, or none when it is not a meaningful one (wrong size or
// signature, CDB length outside 1 to 16): the device then stalls.
std::optional<CommandWrapper> ParseCommandWrapper(std::span<const std::uint8_t> bytes);

enum class WrapperStatus : std::uint8_t { Passed = 0, Failed = 1, PhaseError = 2 };
Bytes StatusWrapper(std::uint32_t tag, std::uint32_t residue, WrapperStatus status);

// Information units of the UAS protocol.
enum class UasIu : std::uint8_t {
    Command = 0x01,
    Sense = 0x03,
    Response = 0x04,
    TaskManagement = 0x05,
    ReadReady = 0x06,
    WriteReady = 0x07,
};

// A command IU: the CDB arrives as its 16-byte field (longer CDBs bring
// additional bytes, which storage bridges never need).
struct UasCommand {
    std::uint16_t tag = 0;
    Bytes cdb;
};

struct UasTaskManagement {
    std::uint16_t tag = 0;
    std::uint8_t function = 0;
    std::uint16_t taskTag = 0;
};

// What the host sent on the command pipe.
struct UasRequest {
    std::optional<UasCommand> command;
    std::optional<UasTaskManagement> taskManagement;
};

// The IU, or none when it is neither a command nor a task management IU of
// at least their fixed size.
std::optional<UasRequest> ParseUasRequest(std::span<const std::uint8_t> bytes);

// Sense IU: the command's status and, after CHECK CONDITION, its sense data.
Bytes UasSense(std::uint16_t tag, std::uint8_t scsiStatus, std::span<const std::uint8_t> sense);
// READ READY or WRITE READY: the device is about to move the command's data.
Bytes UasReady(UasIu which, std::uint16_t tag);
// Response IU to a task management request.
Bytes UasResponse(std::uint16_t tag, std::uint8_t responseCode);

inline constexpr std::uint8_t TaskManagementComplete = 0x00;
inline constexpr std::uint8_t AbortTask = 0x01;

}  // namespace qx::sim::usbip

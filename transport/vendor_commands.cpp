#include "transport/vendor_commands.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "platform/backend.h"
#include "transport/pass_through.h"

namespace qx::transport {
namespace {

using VendorCdb = std::array<std::uint8_t, 12>;

constexpr std::uint8_t VendorOpcode = 0xFF;
constexpr std::uint8_t VendorGroup = 0x04;

// CDB byte 2 (byte 4 for the two vendor-mode commands).
constexpr std::uint8_t EnterVendorModeFunction = 0x55;
constexpr std::uint8_t LeaveVendorModeFunction = 0xAA;
constexpr std::uint8_t FlashStatusFunction = 0x12;
constexpr std::uint8_t SpiReadIdFunction = 0x15;
constexpr std::uint8_t SpiSendFunction = 0x20;
constexpr std::uint8_t SpiReplyFunction = 0x21;
constexpr std::uint8_t FlashOpcodesFunction = 0x24;
constexpr std::uint8_t FlashParameterFunction = 0x25;
constexpr std::uint8_t ChipRevisionFunction = 0x30;
constexpr std::uint8_t BridgeInfoFunction = 0xA0;

// The revision read announces 8 reply bytes whatever the transfer asks for.
constexpr std::uint8_t ChipRevisionAnnouncedLength = 0x08;
constexpr int BridgeInfoByte = 8;
constexpr std::uint8_t SpiReadIdLength = 3;
constexpr std::uint8_t SpiDummyBytes = 0x03;
constexpr std::uint8_t FlashSetupReplyLength = 2;

constexpr std::uint8_t SpiWriteEnable = 0x06;
constexpr std::uint8_t SpiWriteStatus = 0x01;
// Function 0x20: byte 3 counts what goes to the flash, byte 4 marks a read
// whose reply function 0x21 fetches.
constexpr std::uint8_t SpiOpcodeAlone = 0x01;
constexpr std::uint8_t SpiOpcodeWithData = 0x02;
constexpr std::uint8_t SpiReadStep = 0x01;
constexpr std::uint8_t SpiWriteStep = 0x00;
// The write-enable latch and the lowest block-protect bit: both clear once a
// status write has taken effect.
constexpr std::uint8_t FlashBusyBits = 0x06;

// FF 04 followed by the function's bytes (CDB byte 2 on), the rest zero.
VendorCdb MakeCdb(std::initializer_list<std::uint8_t> fromByte2) {
    VendorCdb cdb{VendorOpcode, VendorGroup};
    std::size_t at = 2;
    for (std::uint8_t byte : fromByte2) cdb[at++] = byte;
    return cdb;
}

int RunIn(const char* devicePath, const VendorCdb& cdb, void* buffer, std::int32_t length) {
    std::uint32_t transferred = 0;
    return ScsiCommandIn(devicePath, cdb.data(), static_cast<std::uint8_t>(cdb.size()), buffer, length, transferred);
}

int RunOut(const char* devicePath, const VendorCdb& cdb, const void* buffer, std::int32_t length) {
    std::uint32_t transferred = 0;
    return ScsiCommandOut(devicePath, cdb.data(), static_cast<std::uint8_t>(cdb.size()), buffer, length,
                          transferred);
}

// The bridge keeps the sense data of a failed command of these kinds pending;
// reading it lets the bridge drop it before the next command.
int ClearingSenseOnFailure(const char* devicePath, int ok) {
    if (!ok) RequestSense(devicePath);
    return ok;
}

int SwitchVendorMode(const TDeviceEntry& entry, std::uint8_t function) {
    const VendorCdb cdb = MakeCdb({VendorSignature[0], VendorSignature[1], function});
    return ClearingSenseOnFailure(entry.DevicePath, RunOut(entry.DevicePath, cdb, nullptr, 0));
}

// The commands that hand the bridge flash settings answer two bytes that
// carry nothing the system uses.
int SendFlashSetup(const char* devicePath, const VendorCdb& cdb) {
    std::uint8_t reply[FlashSetupReplyLength] = {};
    return RunIn(devicePath, cdb, reply, sizeof reply);
}

// Reads the status once, then up to FlashPollRereads more times 10 ms apart
// until `holds` says the wanted state is there. The byte starts at 0 and is
// not reset between reads: a failed read leaves whatever the transport left.
// A bridge that nothing more is sent to in this action (it timed out twice
// in a row) ends the poll at once: its reads would only come back unsent.
template <typename Holds>
int PollFlashStatus(const char* devicePath, Holds holds) {
    std::uint8_t status = 0;
    ReadFlashStatus(devicePath, status);
    for (int rereads = 0; !holds(status); ++rereads) {
        if (rereads == FlashPollRereads || !platform::Channel().WillSend(devicePath)) return 0;
        platform::System().SleepFor(FlashPollIntervalMs);
        ReadFlashStatus(devicePath, status);
    }
    return 1;
}

}  // namespace

int EnterVendorMode(const TDeviceEntry& entry) { return SwitchVendorMode(entry, EnterVendorModeFunction); }

int LeaveVendorMode(const TDeviceEntry& entry) { return SwitchVendorMode(entry, LeaveVendorModeFunction); }

VendorModeSwitch VendorModeSwitchOf(const std::uint8_t* cdb, std::size_t length) {
    const VendorCdb enter = MakeCdb({VendorSignature[0], VendorSignature[1], EnterVendorModeFunction});
    const VendorCdb leave = MakeCdb({VendorSignature[0], VendorSignature[1], LeaveVendorModeFunction});
    constexpr std::size_t FunctionByte = 4;
    if (length != enter.size() || !std::equal(enter.begin(), enter.begin() + FunctionByte, cdb)) {
        return VendorModeSwitch::None;
    }
    if (cdb[FunctionByte] == enter[FunctionByte]) return VendorModeSwitch::Enter;
    if (cdb[FunctionByte] == leave[FunctionByte]) return VendorModeSwitch::Leave;
    return VendorModeSwitch::None;
}

int ReadBridgeInfo(const char* devicePath, std::uint8_t* buffer, std::int32_t length) {
    const VendorCdb cdb = MakeCdb({BridgeInfoFunction, static_cast<std::uint8_t>(length)});
    if (!RunIn(devicePath, cdb, buffer, length)) return 0;
    // A buffer too short to hold byte 8 has nothing to report; reading past
    // it would take a byte the caller does not own.
    return length > BridgeInfoByte ? buffer[BridgeInfoByte] : 0;
}

int ReadChipRevision(const char* devicePath, std::uint8_t* buffer, std::int32_t length) {
    const VendorCdb cdb = MakeCdb({ChipRevisionFunction, ChipRevisionAnnouncedLength});
    return ClearingSenseOnFailure(devicePath, RunIn(devicePath, cdb, buffer, length));
}

int ReadFlashStatus(const char* devicePath, std::uint8_t& status) {
    return RunIn(devicePath, MakeCdb({FlashStatusFunction}), &status, 1);
}

int SpiReadId(const char* devicePath, std::uint8_t* buffer, std::uint8_t opcode, int withDummyBytes) {
    const std::uint8_t dummy = withDummyBytes != 0 ? SpiDummyBytes : 0x00;
    return RunIn(devicePath, MakeCdb({SpiReadIdFunction, SpiReadIdLength, opcode, dummy}), buffer, SpiReadIdLength);
}

int SpiReadCommand(const char* devicePath, std::uint8_t opcode, std::uint8_t* buffer, std::uint8_t length) {
    if (!RunIn(devicePath, MakeCdb({SpiSendFunction, SpiOpcodeAlone, SpiReadStep, opcode}), nullptr, 0)) return 0;
    return RunIn(devicePath, MakeCdb({SpiReplyFunction}), buffer, length);
}

int SetFlashOpcodes(const char* devicePath, const TFlashOpcodes& opcodes) {
    return SendFlashSetup(devicePath, MakeCdb({FlashOpcodesFunction, FlashSetupReplyLength, opcodes.ChipEraseOpcode,
                                               opcodes.BlockEraseOpcode, opcodes.ProgramOpcode,
                                               static_cast<std::uint8_t>(opcodes.FlashType), 0x01}));
}

int SetFlashParameter(const char* devicePath, std::uint32_t value) {
    return SendFlashSetup(devicePath,
                          MakeCdb({FlashParameterFunction, FlashSetupReplyLength, static_cast<std::uint8_t>(value >> 2)}));
}

int FlashWriteEnable(const char* devicePath) {
    return RunOut(devicePath, MakeCdb({SpiSendFunction, SpiOpcodeAlone, SpiWriteStep, SpiWriteEnable}), nullptr, 0);
}

// The two data bytes go to the flash as they stand: 0x01, then the new
// status value.
int FlashWriteStatus(const char* devicePath, std::uint8_t value) {
    const std::uint8_t data[2] = {SpiWriteStatus, value};
    return RunOut(devicePath, MakeCdb({SpiSendFunction, SpiOpcodeWithData, SpiWriteStep, SpiWriteStatus}), data, sizeof data);
}

int WaitFlashStatus(const char* devicePath, int mask) {
    return PollFlashStatus(devicePath, [mask](std::uint8_t status) { return (status & mask) != 0; });
}

int WaitFlashIdle(const char* devicePath) {
    return PollFlashStatus(devicePath, [](std::uint8_t status) { return (status & FlashBusyBits) == 0; });
}

int WaitFlashWriteDone(const char* devicePath) {
    return PollFlashStatus(devicePath, [](std::uint8_t status) { return (status & FlashWriteBits) == 0; });
}

}  // namespace qx::transport

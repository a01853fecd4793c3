#pragma once
// The bridge's vendor command family (0xFF 0x04): vendor mode, bridge
// information, chip revision, and serial-flash access through the bridge.

#include <cstddef>
#include <cstdint>

#include "device/device_entry.h"

namespace qx::transport {

using device::TDeviceEntry;

// The bridge family's two-byte vendor-command signature (CDB bytes 2 and 3 of
// the vendor-mode commands).
inline constexpr std::uint8_t VendorSignature[2] = {0x51, 0x58};

// Serial-flash opcodes and flash type handed to the bridge; the values are
// those before any identification.
struct TFlashOpcodes {
    std::uint8_t ChipEraseOpcode = 0xC7;
    std::uint8_t BlockEraseOpcode = 0xD8;
    std::uint8_t ProgramOpcode = 0x02;
    std::int32_t FlashType = -1;  // -1 while no part is identified; its low byte travels
};

// Flash status register: write in progress and the write-enable latch. They
// tell how a write goes, not what the register holds, and both are clear once
// any status write has ended, whatever value it wrote.
inline constexpr std::uint8_t FlashWriteBits = 0x03;

inline constexpr int FlashPollRereads = 300;
inline constexpr std::uint32_t FlashPollIntervalMs = 10;

int EnterVendorMode(const TDeviceEntry& entry);
// Which of the two vendor-mode commands a CDB is: the entry, the exit, or
// neither.
enum class VendorModeSwitch { None, Enter, Leave };
VendorModeSwitch VendorModeSwitchOf(const std::uint8_t* cdb, std::size_t length);
int LeaveVendorMode(const TDeviceEntry& entry);
int ReadFlashStatus(const char* devicePath, std::uint8_t& status);
// Byte 8 of the reply on success, 0 on failure.
int ReadBridgeInfo(const char* devicePath, std::uint8_t* buffer, std::int32_t length);
int ReadChipRevision(const char* devicePath, std::uint8_t* buffer, std::int32_t length);
int SpiReadId(const char* devicePath, std::uint8_t* buffer, std::uint8_t opcode, int withDummyBytes);
int SpiReadCommand(const char* devicePath, std::uint8_t opcode, std::uint8_t* buffer, std::uint8_t length);
int SetFlashOpcodes(const char* devicePath, const TFlashOpcodes& opcodes);
int SetFlashParameter(const char* devicePath, std::uint32_t value);
int FlashWriteEnable(const char* devicePath);
// Writes `value` to the flash's status register (0x00 releases every block).
int FlashWriteStatus(const char* devicePath, std::uint8_t value);
// Polls until any bit of `mask` is set; 0 after 300 re-reads without it.
int WaitFlashStatus(const char* devicePath, int mask);
// Polls until status bits 0x06 are clear; 0 after 300 re-reads without it.
int WaitFlashIdle(const char* devicePath);
// Polls until a status write has ended: bits 0x01 (write in progress) and
// 0x02 (write-enable latch) clear; 0 after 300 re-reads without it. Unlike
// WaitFlashIdle it ignores the block-protect bits a written value may hold.
int WaitFlashWriteDone(const char* devicePath);

}  // namespace qx::transport

#pragma once
// The bridge's ATA pass-through (0xDF): probe, register reads, ATA commands to
// the drives on its two ports, and the SMART status check.

#include <cstdint>

#include "device/device_entry.h"

namespace qx::transport {

using device::TDeviceEntry;

inline constexpr int PortStatusRegister = 0x720F;

struct TAtaTaskfile {
    std::int32_t DataFromDevice;
    std::uint32_t DataLength;
    std::uint16_t Features;
    std::uint16_t SectorCount;
    std::uint16_t LbaLow;
    std::uint16_t LbaMid;
    std::uint16_t LbaHigh;
    std::uint8_t Device;
    std::uint8_t Command;
};

// Device register values that address the drives on the bridge's two ports.
inline constexpr std::uint8_t Port0Device = 0xA0;
inline constexpr std::uint8_t Port1Device = 0xB0;
inline constexpr std::uint32_t IdentifyDataLength = 512;

// IDENTIFY PACKET DEVICE (packet drives) or IDENTIFY DEVICE to the drive at
// `device`, 512 bytes from the drive.
TAtaTaskfile IdentifyTaskfile(std::uint8_t device, bool packetDevice);

int ProbeAtaPassThrough(const TDeviceEntry& entry, std::uint8_t* buffer);
int ReadBridgeRegister(const TDeviceEntry& entry, std::uint8_t* buffer, int address, int length);
// Nonzero only when the command succeeds and the drive reports 0xC2.
int CheckSmartStatus(const char* devicePath);
// SMART RETURN STATUS to the drive `device` selects (0xA0 port 0, 0xB0 port
// 1); on success `status` holds the drive's answer: 0xC2 while no threshold
// is exceeded, 0x2C once one is.
int ReadSmartReturnStatus(const char* devicePath, std::uint8_t device, std::uint8_t& status);
int AtaTaskfileCommand(const char* devicePath, const TAtaTaskfile& taskfile, std::uint8_t* buffer, std::int32_t length);

}  // namespace qx::transport

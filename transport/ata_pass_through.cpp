/*
 * Wraps ATA commands in 12-byte CDBs with opcode 0xDF and sends them over the SCSI transport. Byte
 * 1 gives the direction, bytes 2 to 4 the length, and byte 11 the ATA command or a bridge
 * function. Probe, register read and SMART status build their own CDBs, while other commands come
 * as a taskfile, such as the one IdentifyTaskfile fills, through AtaTaskfileCommand. Nothing is
 * kept between calls.
 */
#include "transport/ata_pass_through.h"

#include "transport/pass_through.h"

namespace qx::transport {
namespace {

constexpr std::uint8_t AtaOpcode = 0xDF;
constexpr std::uint8_t FromDevice = 0x10;
constexpr std::uint8_t ToDevice = 0x00;
constexpr std::uint8_t ProbeFunction = 0xFF;
constexpr std::uint8_t RegisterReadFunction = 0xFD;
constexpr std::uint8_t SmartThresholdsNotExceeded = 0xC2;
constexpr std::uint8_t CdbLength = 12;
constexpr std::uint8_t IdentifyDevice = 0xEC;
constexpr std::uint8_t IdentifyPacketDevice = 0xA1;

using Cdb = std::uint8_t[CdbLength];

// High byte first, 24 bits at most: 512 is stored as 00 02 00, and bits above the 24th are
// dropped.
void PutLength(Cdb& cdb, std::uint32_t length) {
    cdb[2] = static_cast<std::uint8_t>(length >> 16);
    cdb[3] = static_cast<std::uint8_t>(length >> 8);
    cdb[4] = static_cast<std::uint8_t>(length);
}

// The transferred count is dropped, so callers learn the outcome from the return value alone.
int RunIn(const char* devicePath, const Cdb& cdb, void* buffer, std::int32_t length) {
    std::uint32_t transferred = 0;
    return ScsiCommandIn(devicePath, cdb, CdbLength, buffer, length, transferred);
}

}  // namespace

TAtaTaskfile IdentifyTaskfile(std::uint8_t device, bool packetDevice) {
    TAtaTaskfile taskfile{};
    taskfile.DataFromDevice = 1;
    taskfile.DataLength = IdentifyDataLength;
    taskfile.Device = device;
    // ATAPI drives abort IDENTIFY DEVICE and need their own identify command.
    taskfile.Command = packetDevice ? IdentifyPacketDevice : IdentifyDevice;
    return taskfile;
}

int ProbeAtaPassThrough(const TDeviceEntry& entry, std::uint8_t* buffer) {
    // Byte 4 and the transport length both say 2, so the buffer must hold two bytes.
    Cdb cdb = {AtaOpcode, FromDevice, 0, 0, 2, 0, 0, 0, 0, 0, 0, ProbeFunction};
    return RunIn(entry.DevicePath, cdb, buffer, 2);
}

int ReadBridgeRegister(const TDeviceEntry& entry, std::uint8_t* buffer, int address, int length) {
    Cdb cdb = {AtaOpcode, FromDevice};
    // Only the low 16 bits of the length reach the CDB; byte 2 stays 0.
    PutLength(cdb, static_cast<std::uint16_t>(length));
    // High byte first: address 0x1234 goes out as 12 34.
    cdb[6] = static_cast<std::uint8_t>(address >> 8);
    cdb[7] = static_cast<std::uint8_t>(address);
    cdb[11] = RegisterReadFunction;
    return RunIn(entry.DevicePath, cdb, buffer, length);
}

// Always device 0xA0, whichever port the caller is matching.
int CheckSmartStatus(const char* devicePath) {
    std::uint8_t status = 0;
    // A failed command gives 0, just like any status other than 0xC2.
    return ReadSmartReturnStatus(devicePath, 0xA0, status) != 0 && status == SmartThresholdsNotExceeded ? 1 : 0;
}

// The drive answers with LBA High, one byte (carried as two).
int ReadSmartReturnStatus(const char* devicePath, std::uint8_t device, std::uint8_t& status) {
    Cdb cdb = {AtaOpcode, FromDevice, 0, 0, 1, 0xDA, 0, 0, 0x4F, 0xC2, device, 0xB0};
    // Cleared first, so a failed read can't leave an old value that passes for an answer.
    status = 0;
    return RunIn(devicePath, cdb, &status, 1);
}

// The CDB carries taskfile.DataLength while the transport gets length, so the caller must keep the
// two in step.
int AtaTaskfileCommand(const char* devicePath, const TAtaTaskfile& taskfile, std::uint8_t* buffer,
                       std::int32_t length) {
    Cdb cdb = {AtaOpcode, taskfile.DataFromDevice != 0 ? FromDevice : ToDevice};
    PutLength(cdb, taskfile.DataLength);
    cdb[5] = static_cast<std::uint8_t>(taskfile.Features);
    cdb[6] = static_cast<std::uint8_t>(taskfile.SectorCount);
    cdb[7] = static_cast<std::uint8_t>(taskfile.LbaLow);
    cdb[8] = static_cast<std::uint8_t>(taskfile.LbaMid);
    cdb[9] = static_cast<std::uint8_t>(taskfile.LbaHigh);
    cdb[10] = taskfile.Device;
    cdb[11] = taskfile.Command;
    std::uint32_t transferred = 0;
    // Tests the same flag as byte 1, so the CDB and the transport agree on direction.
    if (taskfile.DataFromDevice != 0) return ScsiCommandIn(devicePath, cdb, CdbLength, buffer, length, transferred);
    return ScsiCommandOut(devicePath, cdb, CdbLength, buffer, length, transferred);
}

}  // namespace qx::transport

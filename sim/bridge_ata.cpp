// The bridge's ATA pass-through: the 0xDF family. Byte 11 holds an ATA
// command for the drive that byte 10 selects, or one of the bridge's own
// functions (probe, register read).

#include "sim/bridge.h"

namespace qx::sim {
namespace {

constexpr std::uint8_t FromDevice = 0x10;
constexpr std::uint8_t ProbeFunction = 0xFF;
constexpr std::uint8_t RegisterReadFunction = 0xFD;
constexpr std::uint8_t IdentifyDevice = 0xEC;
constexpr std::uint8_t IdentifyPacketDevice = 0xA1;
constexpr std::uint8_t Smart = 0xB0;
constexpr std::uint8_t SmartReturnStatus = 0xDA;
constexpr int PortStatusAddress = 0x720F;

// The drive reports an aborted command; the bridge passes it on as
// CHECK CONDITION with ABORTED COMMAND.
constexpr Sense AtaAborted{0x0B, 0x00, 0x00};

// ATA strings: space-padded, two characters per word with the first one in
// the word's high byte, words stored little-endian.
void PutAtaString(Bytes& data, int firstWord, int words, const std::string& text) {
    for (int i = 0; i < words * 2; ++i) {
        const char c = static_cast<std::size_t>(i) < text.size() ? text[static_cast<std::size_t>(i)] : ' ';
        data[static_cast<std::size_t>(firstWord * 2 + (i ^ 1))] = static_cast<std::uint8_t>(c);
    }
}

Bytes IdentifyData(const PortDriveSpec& drive) {
    Bytes data(512, 0);
    if (drive.packet) data[1] = 0x80;  // word 0 bit 15: packet device
    PutAtaString(data, 10, 10, drive.serial);
    PutAtaString(data, 23, 4, drive.firmware);
    PutAtaString(data, 27, 20, drive.model);
    return data;
}

}  // namespace

Reply Bridge::AnswerAta(const Command& command) {
    const Bytes& cdb = command.cdb;
    if (!spec_.ataPassThrough || cdb.size() < 12) return Check(InvalidOpcode);
    // Every command of the family that the bridge knows reads from the device.
    if (cdb[1] != FromDevice) return Check(InvalidFieldInCdb);

    switch (cdb[11]) {
        case ProbeFunction:
            return Good(Bytes(2, 0));
        case RegisterReadFunction: {
            const int address = cdb[6] << 8 | cdb[7];
            if (address != PortStatusAddress) return Check(InvalidFieldInCdb);
            if (!spec_.portStatus) return Check(InvalidOpcode);
            return Good(Bytes{*spec_.portStatus});
        }
        default:
            break;
    }

    // An ATA command for a drive. On a volume's path it reaches only the
    // volume's own drive; the other port does not answer there.
    const int port = (cdb[10] & 0x10) != 0 ? 1 : 0;
    if (command.volumePort && *command.volumePort != port && cdb[11] != Smart) return Check(AtaAborted);
    const int drivePort = command.volumePort.value_or(port);
    const std::optional<PortDriveSpec>& drive = spec_.ports[static_cast<std::size_t>(drivePort)];
    if (!drive) return Check(AtaAborted);

    switch (cdb[11]) {
        case IdentifyDevice:
        case IdentifyPacketDevice:
            if ((cdb[11] == IdentifyPacketDevice) != drive->packet) return Check(AtaAborted);
            return Good(IdentifyData(*drive));
        case Smart:
            if (cdb[5] != SmartReturnStatus || cdb[8] != 0x4F || cdb[9] != 0xC2) return Check(AtaAborted);
            if (drive->smart == "reject") return Check(AtaAborted);
            return Good(Bytes{static_cast<std::uint8_t>(drive->smart == "C2" ? 0xC2 : 0x2C)});
        default:
            return Check(AtaAborted);
    }
}

}  // namespace qx::sim

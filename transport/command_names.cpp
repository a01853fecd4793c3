/*
 * Turns the bytes of a command descriptor block into a short phrase. CommandName chooses by the
 * opcode in byte 0 and hands 0xDF to AtaName and 0xFF to VendorName, which look further into the
 * block. Each byte is read only after a length check, so a block cut short gets its family's
 * general name.
 */
#include "transport/command_names.h"

#include <cstdio>

#include "transport/vendor_commands.h"

namespace qx::transport {
namespace {

// The longest prefix used here has 29 characters; with four for the value and the terminator that
// makes 34 of the 48 bytes.
std::string Hex(const char* prefix, std::uint8_t value) {
    char text[48];
    std::snprintf(text, sizeof text, "%s0x%02X", prefix, value);
    return text;
}

std::string VendorName(std::span<const std::uint8_t> cdb) {
    if (cdb.size() < 3 || cdb[1] != 0x04) return "vendor command";
    // Tested before the switch because the signature occupies byte 2, where other vendor commands
    // carry their function code.
    if (cdb.size() >= 5 && cdb[2] == VendorSignature[0] && cdb[3] == VendorSignature[1]) {
        if (cdb[4] == 0x55) return "vendor command: enter vendor mode";
        if (cdb[4] == 0xAA) return "vendor command: leave vendor mode";
    }
    switch (cdb[2]) {
        case 0x12: return "vendor command: read flash status";
        case 0x15: return "vendor command: read flash ID";
        // The flash opcode is the sixth byte: FF 04 20 01 00 06 gives "flash opcode 0x06".
        case 0x20: return cdb.size() > 5 ? Hex("vendor command: flash opcode ", cdb[5]) : "vendor command: flash opcode";
        case 0x21: return "vendor command: read flash reply";
        case 0x24: return "vendor command: set flash opcodes";
        case 0x25: return "vendor command: set flash parameter";
        case 0x30: return "vendor command: read chip revision";
        case 0xA0: return "vendor command: read bridge information";
        default: return Hex("vendor command ", cdb[2]);
    }
}

std::string AtaName(std::span<const std::uint8_t> cdb) {
    if (cdb.size() < 12) return "ATA pass-through";
    // Byte 11 holds the ATA command; 0xB0 covers every SMART subcommand alike.
    switch (cdb[11]) {
        case 0xEC: return "ATA pass-through: IDENTIFY DEVICE";
        case 0xA1: return "ATA pass-through: IDENTIFY PACKET DEVICE";
        case 0xB0: return "ATA pass-through: SMART";
        case 0xFD: return "ATA pass-through: read bridge register";
        case 0xFF: return "ATA pass-through: probe";
        default: return Hex("ATA pass-through: command ", cdb[11]);
    }
}

}  // namespace

std::string CommandName(std::span<const std::uint8_t> cdb) {
    if (cdb.empty()) return "empty command";
    switch (cdb[0]) {
        case 0x00: return "TEST UNIT READY";
        case 0x03: return "REQUEST SENSE";
        case 0x12: return "INQUIRY";
        case 0x15: return "MODE SELECT(6)";
        case 0x1A: return "MODE SENSE(6)";
        case 0x43: return "READ TOC";
        case 0xDF: return AtaName(cdb);
        case 0xE0:
        case 0xFE: return "chip-ID query";
        case 0xFF: return VendorName(cdb);
        default: return Hex("command ", cdb[0]);
    }
}

}  // namespace qx::transport

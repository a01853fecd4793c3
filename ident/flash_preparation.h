#pragma once
// Serial-flash identification and write-protection release for the two chips
// whose flash the bridge needs to be told about.

#include <cstdint>

#include "ident/chip_identification.h"

namespace qx::ident {

struct TFlashOpcodes {
    std::uint8_t ChipEraseOpcode = 0xC7;
    std::uint8_t BlockEraseOpcode = 0xD8;
    std::uint8_t ProgramOpcode = 0x02;
    std::int32_t FlashType = -1;
};

void PrepareFlash(const char* devicePath, TChipCode chipCode);
int IdentifyFlash(const char* devicePath, TFlashOpcodes& opcodes);
int IsExtendedBridge(const char* devicePath);
int ReleaseFlashProtection(const char* devicePath);

}  // namespace qx::ident

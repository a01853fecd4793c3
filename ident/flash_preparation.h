#pragma once
// Serial-flash identification and write-protection release for the two chips
// whose flash the bridge needs to be told about.

#include <array>
#include <cstdint>
#include <optional>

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
// Whether a bridge-information byte marks an extended bridge.
bool IsExtendedBridgeInfo(std::uint8_t info);

// What IdentifyFlash would give, found with identification reads only: the
// probes that send opcode 0xAB (release from deep power-down) change the
// flash's state and are not sent.
struct FlashReading {
    std::optional<std::array<std::uint8_t, 4>> jedecId;  // none: the JEDEC ID read failed (the type stays -1)
    // IdentifyFlash would return nonzero with `opcodes`. False: no probe
    // sent matched, and only a left-out one could still tell the type.
    bool decided = false;
    TFlashOpcodes opcodes;
    int probe = 0;                 // the probe that gave the type, 1 (JEDEC ID) to 6; 0: none
    bool unlessWakeProbe = false;  // a left-out probe comes before `probe` and could have matched first
};
FlashReading ReadFlashIdentity(const char* devicePath);
int ReleaseFlashProtection(const char* devicePath);

}  // namespace qx::ident

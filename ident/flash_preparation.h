#pragma once
// Serial-flash identification and write-protection release for the two chips
// whose flash the bridge needs to be told about.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "ident/chip_identification.h"
#include "transport/vendor_commands.h"

namespace qx::ident {

using transport::TFlashOpcodes;

// The chips whose serial flash is prepared when they are selected: 4 and 18.
bool NeedsFlashPreparation(TChipCode chipCode);

// Whether the preparation notes the flash's status register before it
// releases the block protection, so that the caller can put it back. The
// window's selection leaves the flash released.
enum class FlashStatusNote { None, BeforeRelease };

// What one preparation did, step by step, as the bridge answered. Nothing
// here changes what the preparation sends, except that with
// FlashStatusNote::BeforeRelease a failed status read stops the release.
struct TFlashPreparation {
    std::int32_t FlashType = -1;       // the type handed to the bridge; -1: no part identified
    bool OpcodesSent = false;          // IdentifyFlash counted the part as identified
    bool OpcodesAccepted = false;
    bool JedecIdRead = false;          // the second JEDEC ID read answered; without it nothing follows
    bool ReleaseNeeded = false;        // the part is one that comes with block protection
    bool Released = false;             // every step of the release held
    bool ParameterNeeded = false;      // an extended code-4 bridge with a part that takes the parameter
    bool ParameterAccepted = false;
    bool StatusNoted = false;          // a release was needed and the status register was read for it
    // The status register as found; none: the read failed and nothing was
    // released, as the protection could not have been put back.
    std::optional<std::uint8_t> StatusFound;
    // The gate kept the release from going (with StatusFound set).
    bool ReleaseWithheld = false;
    // The JEDEC ID the release was decided on (the second read's bytes).
    std::optional<std::array<std::uint8_t, 4>> JedecId = {};
};

// Asked with what the preparation found (the flash's type, its JEDEC ID and
// status register), once the status is noted and before the release: whether
// the release may go. A caller that keeps a record of what to put back writes
// it here, so that no release goes unrecorded.
using ReleaseGate = std::function<bool(const TFlashPreparation& soFar)>;

// The flash as the preparation identifies it, before it changes anything of
// the flash: the opcodes the identification found are handed to the bridge,
// then the JEDEC ID is read again. The same commands PrepareFlash begins with
// (after the bridge-information read), so a put-back decided on it goes to
// the flash the preparation would release.
struct TFlashIdentity {
    std::int32_t FlashType = -1;                          // -1: no part identified
    std::optional<std::array<std::uint8_t, 4>> JedecId;  // none: the read failed
};
TFlashIdentity IdentifyFlashForPreparation(const char* devicePath);

// The selection's preparation of a chip-4 or chip-18 bridge's flash.
TFlashPreparation PrepareFlash(const char* devicePath, TChipCode chipCode,
                               FlashStatusNote note = FlashStatusNote::None, const ReleaseGate& gate = {});

// What putting the flash's status register back as it was found did.
struct TFlashRestore {
    std::uint8_t Wanted = 0;                // the register as found, without the write-in-progress and latch bits
    std::optional<std::uint8_t> ReadBack;   // the check read after the write; none: it failed
    bool Restored = false;                  // the check read holds what was found
};

// Writes `found` back to the status register (after a release), whatever
// each step gives, and checks it with a status read.
TFlashRestore RestoreFlashStatus(const char* devicePath, std::uint8_t found);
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

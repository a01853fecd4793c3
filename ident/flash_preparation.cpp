#include "ident/flash_preparation.h"

#include "transport/vendor_commands.h"

namespace qx::ident {
namespace {

using transport::SpiReadCommand;
using transport::SpiReadId;

constexpr TChipCode ExtendableChipCode = 4;
constexpr std::uint8_t ExtendedBridgeInfo = 0xE0;
constexpr std::int32_t BridgeInfoLength = 18;

constexpr std::uint8_t JedecIdOpcode = 0x9F;
constexpr std::uint8_t ManufacturerDeviceIdOpcode = 0x90;
constexpr std::uint8_t ElectronicSignatureOpcode = 0xAB;
constexpr std::uint8_t ProductIdOpcode = 0x15;
constexpr std::uint8_t SpiReadLength = 4;

// The manufacturer whose parts come with block protection set, the memory
// types of those parts, and the capacities of the one type that also needs
// the bridge's parameter on an extended bridge.
constexpr std::uint8_t ProtectedMaker = 0xC2;
constexpr std::uint8_t ProtectedTypeA = 0x20;
constexpr std::uint8_t ProtectedTypeB = 0x22;
constexpr std::uint8_t ParameterCapacities[] = {0x10, 0x11, 0x13};
constexpr std::uint32_t FlashParameter = 32;

constexpr std::uint8_t StatusWriteEnableLatch = 0x02;
// Every block-protect bit clear.
constexpr std::uint8_t ReleasedStatus = 0x00;

void SetType(TFlashOpcodes& opcodes, std::int32_t type) { opcodes.FlashType = type; }

void SetType(TFlashOpcodes& opcodes, std::int32_t type, std::uint8_t chipErase, std::uint8_t blockErase,
             std::uint8_t program) {
    opcodes = {chipErase, blockErase, program, type};
}

// The JEDEC ID rules, first that holds wins.
bool MatchJedecId(const std::uint8_t (&id)[SpiReadLength], TFlashOpcodes& opcodes) {
    const std::uint8_t maker = id[0];
    const std::uint8_t next = id[1];
    std::int32_t type = 0;
    if ((maker == 0x7F && next == 0x37) || (maker == 0x37 && next == 0x30)) type = 9;
    else if (maker == 0x1F) type = 6;
    else if (maker == 0xC2) type = 7;
    else if (maker == 0xEF) type = 8;
    else if (maker == 0x20) type = 5;
    else if (maker == 0x1C) type = 10;
    else if (maker == 0x8C) type = 11;
    else if (maker == 0x7F && next == 0x9D) type = 3;
    else if (maker == 0x62) type = 12;
    else return false;
    SetType(opcodes, type);
    return true;
}

// The probes after the JEDEC ID read, in the order they are sent. Each
// either reads through the two-step read command (4 bytes) or the read-ID
// command (3 bytes), and its rule tells the type from the reply.
struct FallbackProbe {
    bool readId;
    std::uint8_t opcode;
    bool dummyBytes;
    // 0xAB releases a flash from deep power-down: it changes the flash's
    // state, so a look that must change nothing leaves it out.
    bool wakesFlash;
    bool (*match)(const std::uint8_t* reply, TFlashOpcodes& opcodes);
};

constexpr FallbackProbe FallbackProbes[] = {
    {false, ManufacturerDeviceIdOpcode, false, false,
     [](const std::uint8_t* reply, TFlashOpcodes& opcodes) {
         if (reply[3] != 0xBF) return false;
         SetType(opcodes, 4, 0x60, 0x52, 0xAF);
         return true;
     }},
    {false, ElectronicSignatureOpcode, false, true,
     [](const std::uint8_t* reply, TFlashOpcodes& opcodes) {
         if (reply[3] != 0x9D && reply[3] != 0x05) return false;
         SetType(opcodes, reply[3] == 0x9D ? 3 : 5);
         return true;
     }},
    {false, ProductIdOpcode, false, false,
     [](const std::uint8_t* reply, TFlashOpcodes& opcodes) {
         if (reply[0] != 0x1F) return false;
         SetType(opcodes, 6, 0x62, 0x52, 0x02);
         return true;
     }},
    {true, ProductIdOpcode, false, false,
     [](const std::uint8_t* reply, TFlashOpcodes& opcodes) {
         if (reply[0] != 0x1F) return false;
         SetType(opcodes, 6, 0x62, 0x52, 0x02);
         return true;
     }},
    {true, ElectronicSignatureOpcode, true, true,
     [](const std::uint8_t* reply, TFlashOpcodes& opcodes) {
         if (reply[0] != 0x05) return false;
         SetType(opcodes, 5);
         return true;
     }},
};

// A probe whose command fails counts as not matching, whatever bytes its
// buffer holds: a device may move data and still end in CHECK CONDITION.
bool RunProbe(const char* devicePath, const FallbackProbe& probe, TFlashOpcodes& opcodes) {
    std::uint8_t reply[SpiReadLength] = {};
    const int ok = probe.readId ? SpiReadId(devicePath, reply, probe.opcode, probe.dummyBytes ? 1 : 0)
                                : SpiReadCommand(devicePath, probe.opcode, reply, SpiReadLength);
    return ok != 0 && probe.match(reply, opcodes);
}

bool ProbeFallbacks(const char* devicePath, TFlashOpcodes& opcodes) {
    for (const FallbackProbe& probe : FallbackProbes) {
        if (RunProbe(devicePath, probe, opcodes)) return true;
    }
    return false;
}

bool NeedsParameter(const std::uint8_t (&id)[SpiReadLength]) {
    if (id[0] != ProtectedMaker || id[1] != ProtectedTypeB) return false;
    for (std::uint8_t capacity : ParameterCapacities) {
        if (id[2] == capacity) return true;
    }
    return false;
}

}  // namespace

bool NeedsFlashPreparation(TChipCode chipCode) { return chipCode == 4 || chipCode == 18; }

namespace {

// The preparation's identification; `id` gets the second JEDEC ID read.
bool Identify(const char* devicePath, TFlashPreparation& outcome, std::uint8_t (&id)[SpiReadLength]) {
    TFlashOpcodes opcodes;
    if (IdentifyFlash(devicePath, opcodes)) {
        outcome.FlashType = opcodes.FlashType;
        outcome.OpcodesSent = true;
        outcome.OpcodesAccepted = transport::SetFlashOpcodes(devicePath, opcodes) != 0;
    }
    if (!SpiReadCommand(devicePath, JedecIdOpcode, id, SpiReadLength)) return false;
    outcome.JedecIdRead = true;
    outcome.JedecId = std::to_array(id);
    return true;
}

}  // namespace

TFlashIdentity IdentifyFlashForPreparation(const char* devicePath) {
    TFlashPreparation outcome;
    std::uint8_t id[SpiReadLength] = {};
    Identify(devicePath, outcome, id);
    return {outcome.FlashType, outcome.JedecId};
}

TFlashPreparation PrepareFlash(const char* devicePath, TChipCode chipCode, FlashStatusNote note,
                               const ReleaseGate& gate) {
    TFlashPreparation outcome;
    const bool extended = chipCode == ExtendableChipCode && IsExtendedBridge(devicePath);

    std::uint8_t id[SpiReadLength] = {};
    if (!Identify(devicePath, outcome, id)) return outcome;
    outcome.ReleaseNeeded = id[0] == ProtectedMaker && (id[1] == ProtectedTypeB || id[1] == ProtectedTypeA);
    if (outcome.ReleaseNeeded && note == FlashStatusNote::BeforeRelease) {
        outcome.StatusNoted = true;
        std::uint8_t status = 0;
        if (transport::ReadFlashStatus(devicePath, status)) outcome.StatusFound = status;
        outcome.ReleaseWithheld = outcome.StatusFound && gate && !gate(outcome);
    }
    if (outcome.ReleaseWithheld) return outcome;
    if (outcome.ReleaseNeeded && (!outcome.StatusNoted || outcome.StatusFound)) {
        outcome.Released = ReleaseFlashProtection(devicePath) != 0;
    }
    outcome.ParameterNeeded = extended && NeedsParameter(id);
    if (outcome.ParameterNeeded) {
        outcome.ParameterAccepted = transport::SetFlashParameter(devicePath, FlashParameter) != 0;
    }
    return outcome;
}

// A bridge that cannot answer the JEDEC ID read is still told the opcodes it
// would use anyway, with the type "unknown": that is what a nonzero result
// with FlashType -1 means.
int IdentifyFlash(const char* devicePath, TFlashOpcodes& opcodes) {
    opcodes = TFlashOpcodes{};
    std::uint8_t id[SpiReadLength] = {};
    if (!SpiReadCommand(devicePath, JedecIdOpcode, id, SpiReadLength)) return 1;
    if (MatchJedecId(id, opcodes)) return 1;
    return ProbeFallbacks(devicePath, opcodes) ? 1 : 0;
}

FlashReading ReadFlashIdentity(const char* devicePath) {
    FlashReading reading;
    std::uint8_t id[SpiReadLength] = {};
    if (!SpiReadCommand(devicePath, JedecIdOpcode, id, SpiReadLength)) {
        reading.decided = true;  // with the type unknown, as IdentifyFlash counts it
        return reading;
    }
    reading.jedecId = std::to_array(id);
    if (MatchJedecId(id, reading.opcodes)) {
        reading.decided = true;
        reading.probe = 1;
        return reading;
    }
    bool wakeProbeLeftOut = false;
    for (std::size_t i = 0; i < std::size(FallbackProbes); ++i) {
        if (FallbackProbes[i].wakesFlash) {
            wakeProbeLeftOut = true;
        } else if (RunProbe(devicePath, FallbackProbes[i], reading.opcodes)) {
            reading.decided = true;
            reading.probe = static_cast<int>(i) + 2;
            reading.unlessWakeProbe = wakeProbeLeftOut;
            return reading;
        }
    }
    return reading;
}

bool IsExtendedBridgeInfo(std::uint8_t info) { return info >= ExtendedBridgeInfo; }

int IsExtendedBridge(const char* devicePath) {
    std::uint8_t info[BridgeInfoLength] = {};
    return IsExtendedBridgeInfo(static_cast<std::uint8_t>(transport::ReadBridgeInfo(devicePath, info, BridgeInfoLength))) ? 1 : 0;
}

// Every step runs whatever the earlier ones gave: a flash that missed one
// step may still take the next.
int ReleaseFlashProtection(const char* devicePath) {
    const int enabled = transport::FlashWriteEnable(devicePath);
    const int latched = transport::WaitFlashStatus(devicePath, StatusWriteEnableLatch);
    const int written = transport::FlashWriteStatus(devicePath, ReleasedStatus);
    const int idle = transport::WaitFlashIdle(devicePath);
    return enabled && latched && written && idle ? 1 : 0;
}

TFlashRestore RestoreFlashStatus(const char* devicePath, std::uint8_t found) {
    TFlashRestore outcome;
    outcome.Wanted = static_cast<std::uint8_t>(found & ~transport::FlashWriteBits);
    transport::FlashWriteEnable(devicePath);
    transport::WaitFlashStatus(devicePath, StatusWriteEnableLatch);
    transport::FlashWriteStatus(devicePath, outcome.Wanted);
    transport::WaitFlashWriteDone(devicePath);
    std::uint8_t status = 0;
    if (transport::ReadFlashStatus(devicePath, status)) outcome.ReadBack = status;
    outcome.Restored = outcome.ReadBack && (*outcome.ReadBack & ~transport::FlashWriteBits) == outcome.Wanted;
    return outcome;
}

}  // namespace qx::ident

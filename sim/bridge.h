#pragma once
// The firmware of one simulated bridge. It keeps its state between commands:
// vendor mode, the configuration page's current and saved values, the serial
// flash's status register, pending sense data. One bridge can stand behind
// several paths (its disk, CD-ROM and enclosure interfaces, its volumes).

#include <optional>

#include "sim/scsi_target.h"

namespace qx::sim {

struct ConfigPageState {
    std::uint8_t current;
    std::uint8_t saved;
    std::uint8_t defaults;
    std::uint8_t changeable;
    std::array<std::uint8_t, 5> parameters;  // page bytes 6, 7, 9, 10, 11
    bool keepLockedBits;
    std::array<std::uint8_t, 6> replyHead;
    bool ignoreSave;
};

struct FlashState {
    std::uint8_t status = 0;          // the register as last written
    bool writeEnabled = false;        // write-enable latch
    int writeEnableReadsLeft = 0;     // status reads still showing the latch clear
    int writeStatusReadsLeft = 0;     // status reads still showing the write in progress
    std::optional<std::uint8_t> pendingStatus;  // value a status write in progress will leave
    int statusWrites = 0;             // status writes the flash has taken
    std::optional<std::uint8_t> lastReadOpcode; // opcode of the last read command (function 0x20 step 1)
    std::optional<std::array<std::uint8_t, 4>> handedOpcodes;  // chip erase, block erase, program, type
    std::optional<std::uint8_t> handedParameter;                // as the command carried it
};

class Bridge final : public ScsiTarget {
public:
    explicit Bridge(BridgeSpec description);
    Reply Execute(const Command& command) override;
    // The outcome the scenario imposes on this command (a time-out, or a
    // refusal with its sense pending), or none when the firmware answers it.
    // Every command counts towards `hangAfter`, and one that starts with a
    // `timeoutFirst` or `rejectFirst` prefix against it, so this is asked
    // once per command: by Execute(), or
    // by a target that answers some commands itself before it answers and
    // hands the rest to Answered().
    [[nodiscard]] std::optional<Reply> ScenarioOutcome(const Bytes& cdb);
    // The command as the firmware answers it, once the scenario let it through.
    Reply Answered(const Command& command);
    // How long the firmware takes over a command, whoever answers it (the
    // scenario's `slow`, the last matching prefix); 0 when it answers at once.
    [[nodiscard]] std::uint32_t AnswerDelayMs(const Bytes& cdb) const;

    [[nodiscard]] const BridgeSpec& Description() const { return spec_; }
    [[nodiscard]] bool InVendorMode() const { return vendorMode_; }
    [[nodiscard]] const std::optional<ConfigPageState>& Page() const { return page_; }
    [[nodiscard]] const FlashState& Flash() const { return flash_; }
    // Sets the page's values as an earlier run left them; the changeable mask
    // and the defaults stay the scenario's.
    void RestorePage(std::uint8_t current, std::uint8_t saved, const std::array<std::uint8_t, 5>& parameters);
    // The firmware starting again (power-on, or a port reset for firmware
    // that reloads then): the saved page becomes the current one, and vendor
    // mode ends.
    void Restart();

private:
    // The command as the firmware's function for it answers it.
    Reply Respond(const Command& command);  // Execute's answer, before the slowness the scenario gives it
    Reply Answer(const Command& command);
    // Standard SCSI commands (INQUIRY, REQUEST SENSE, MODE SENSE/SELECT, READ TOC).
    Reply AnswerStandard(const Command& command);
    Reply ModeSense(const Command& command);
    Reply ModeSelect(const Command& command);
    // The 0xFF 0x04 family and the chip-ID query.
    Reply AnswerVendor(const Command& command);
    Reply SwitchVendorMode(std::uint8_t function);
    // The serial flash behind the bridge (functions 0x12, 0x15, 0x20, 0x21, 0x24, 0x25).
    Reply AnswerFlash(const Command& command);
    Reply SendToFlash(const Command& command);
    std::uint8_t ReadStatusRegister();
    Reply AnswerChipIdQuery(const Command& command);
    // The 0xDF family.
    Reply AnswerAta(const Command& command);

    BridgeSpec spec_;
    bool vendorMode_ = false;
    std::optional<ConfigPageState> page_;
    FlashState flash_;
    std::vector<int> timeoutFirstSeen_;  // commands seen so far per `timeoutFirst` prefix
    std::vector<int> rejectFirstSeen_;   // and per `rejectFirst` prefix
    int commandsSeen_ = 0;               // every command, for `hangAfter`
};

bool StartsWith(const Bytes& cdb, const Bytes& prefix);
bool StartsWithAny(const Bytes& cdb, const std::vector<Bytes>& prefixes);

}  // namespace qx::sim

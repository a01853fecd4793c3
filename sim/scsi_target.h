#pragma once
// Something at the end of a device path that answers SCSI commands: a bridge's
// firmware or an ordinary device. It keeps its pending sense data between
// commands, as a real device does.

#include <cstdint>
#include <optional>

#include "platform/command_channel.h"
#include "sim/scenario.h"

namespace qx::sim {

enum class CommandStatus { Good, CheckCondition, Timeout };

struct Sense {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};

inline constexpr Sense NoSense{0x00, 0x00, 0x00};
inline constexpr Sense InvalidOpcode{0x05, 0x20, 0x00};
inline constexpr Sense InvalidFieldInCdb{0x05, 0x24, 0x00};
inline constexpr Sense InvalidFieldInParameterList{0x05, 0x26, 0x00};
inline constexpr Sense ParameterListLengthError{0x05, 0x1A, 0x00};

// One command as it reaches the device.
struct Command {
    Bytes cdb;
    platform::DataDirection direction = platform::DataDirection::In;
    std::uint32_t transferLength = 0;
    Bytes dataOut;                  // the bytes sent, for data-out commands
    std::optional<int> volumePort;  // the port of the volume when sent to a volume path
};

struct Reply {
    CommandStatus status = CommandStatus::Good;
    Bytes data;  // data-in bytes; the channel moves at most the transfer length
    bool afterDataPhase = false;  // a failure reported after the data moved
    std::uint32_t answerDelayMs = 0;  // how long the firmware takes before it answers
};

class ScsiTarget {
public:
    virtual ~ScsiTarget() = default;
    // Answers one command; a failure leaves its sense pending until REQUEST SENSE.
    virtual Reply Execute(const Command& command) = 0;
    [[nodiscard]] const Sense& PendingSense() const { return pending_; }
    // Fixed-format sense data of the pending condition, which it then clears.
    Bytes TakeSenseData();

protected:

    Reply Good(Bytes data = {}) { return {CommandStatus::Good, std::move(data)}; }
    Reply Check(const Sense& sense) {
        pending_ = sense;
        return {CommandStatus::CheckCondition, {}};
    }
    // REQUEST SENSE: the data of TakeSenseData.
    Reply ReportSense() { return Good(TakeSenseData()); }

private:
    Sense pending_ = NoSense;
};

// A disk that is no bridge: INQUIRY, TEST UNIT READY and REQUEST SENSE only.
class OrdinaryDevice final : public ScsiTarget {
public:
    Reply Execute(const Command& command) override;
};

// `data` cut to the transfer length a CDB allows, as a device sends it.
Bytes CutTo(Bytes data, std::size_t length);

// Standard INQUIRY data, 40 bytes.
Bytes InquiryData(const std::string& vendor, const std::string& product, const std::string& revision,
                  const std::string& chipId);

}  // namespace qx::sim

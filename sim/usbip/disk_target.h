#pragma once
// What a bridge answers once it sits on a real USB bus: everything its
// firmware model answers, plus what an operating system's disk driver asks
// of any disk (capacity, a small RAM disk to read and write, the all-pages
// mode sense, the LUN list, the VPD page list). The bridge's scenario still
// decides first: a CDB it is told to reject or let time out does so here too,
// and one it fails after the data phase moves this layer's data and fails;
// one it makes slow is slow whoever answers it.
// A bridge shown as its virtual CD-ROM answers INQUIRY as a removable CD-ROM
// device with the same medium behind it.

#include <optional>

#include "sim/bridge.h"

namespace qx::sim::usbip {

inline constexpr std::uint32_t BlockSize = 512;

// The length of the data a CDB sends to the device, read from the CDB as a
// UAS device must (its command IU carries no direction): the mode-page and
// RAM-disk writes, the bridge's flash write and its ATA pass-through to the
// drive. 0 for a command that sends nothing.
std::uint32_t DataOutLength(const Bytes& cdb);

class DiskTarget final : public ScsiTarget {
public:
    DiskTarget(Bridge& bridge, std::uint32_t blocks, bool cdrom = false);
    Reply Execute(const Command& command) override;
    // Fixed-format sense data of the last failure, which it then clears: what a
    // UAS device puts into its sense IU instead of waiting for REQUEST SENSE.
    Bytes TakeSense();

private:
    // The answer, before the slowness the scenario gives it.
    Reply Decide(const Command& command);
    // The answer of this layer, or none when the bridge answers.
    std::optional<Reply> AnswerOwn(const Command& command);
    Reply ReadCapacity10();
    Reply ReadCapacity16(const Bytes& cdb);
    Reply Transfer(const Command& command, bool write);
    Reply AllModePages(const Bytes& cdb);
    Reply VitalProductData(const Bytes& cdb);
    Reply Refuse(const Sense& sense);
    Reply Inquiry(const Command& command);

    Bridge& bridge_;
    Bytes disk_;
    bool cdrom_;
    bool ownSense_ = false;  // the pending sense is this layer's, not the bridge's
};

}  // namespace qx::sim::usbip

// The serial flash behind the bridge, as the bridge's flash functions reach
// it: read commands per opcode, and a status register whose write-enable
// latch and status writes take a number of status reads to show.

#include <algorithm>

#include "sim/bridge.h"

namespace qx::sim {
namespace {

constexpr std::uint8_t StatusFunction = 0x12;
constexpr std::uint8_t ReadIdFunction = 0x15;
constexpr std::uint8_t SendFunction = 0x20;
constexpr std::uint8_t ReplyFunction = 0x21;
constexpr std::uint8_t OpcodesFunction = 0x24;
constexpr std::uint8_t ParameterFunction = 0x25;

constexpr std::uint8_t WriteEnableOpcode = 0x06;
constexpr std::uint8_t WriteStatusOpcode = 0x01;
constexpr std::uint8_t WriteEnableLatch = 0x02;
constexpr std::size_t ReadReplyLength = 4;
constexpr std::size_t ReadIdReplyLength = 3;

constexpr Sense CommandSequenceError{0x05, 0x2C, 0x00};

Bytes ReplyFor(const std::map<std::uint8_t, Bytes>& replies, std::uint8_t opcode, std::size_t length) {
    const auto it = replies.find(opcode);
    return it == replies.end() ? Bytes(length, 0) : it->second;
}

}  // namespace

Reply Bridge::AnswerFlash(const Command& command) {
    if (!spec_.flash) return Check(InvalidOpcode);
    const Bytes& cdb = command.cdb;
    switch (cdb[2]) {
        case StatusFunction:
            return Good({ReadStatusRegister()});
        case ReadIdFunction: {
            Bytes reply = ReplyFor(spec_.flash->readIdReplies, cdb[4], ReadIdReplyLength);
            reply.resize(std::min<std::size_t>(reply.size(), cdb[3]));
            return Good(std::move(reply));
        }
        case SendFunction:
            return SendToFlash(command);
        case ReplyFunction:
            // Only a read command (function 0x20 with byte 4 set) leaves a reply.
            if (!flash_.lastReadOpcode) return Check(CommandSequenceError);
            return Good(ReplyFor(spec_.flash->readReplies, *flash_.lastReadOpcode, ReadReplyLength));
        case OpcodesFunction:
            flash_.handedOpcodes = {cdb[4], cdb[5], cdb[6], cdb[7]};
            return Good(Bytes(2, 0));
        case ParameterFunction:
            flash_.handedParameter = cdb[4];
            return Good(Bytes(2, 0));
        default:
            return Check(InvalidFieldInCdb);
    }
}

// Byte 3 counts the bytes that go to the flash, byte 4 marks a read whose
// reply function 0x21 fetches, byte 5 is the opcode. A status write's data
// are the opcode again and the new value.
Reply Bridge::SendToFlash(const Command& command) {
    const Bytes& cdb = command.cdb;
    const std::uint8_t opcode = cdb[5];
    if (cdb[4] == 0x01) {
        flash_.lastReadOpcode = opcode;
        return Good();
    }
    // A flash busy with a status write ignores further writes.
    if (flash_.pendingStatus) return Good();
    if (opcode == WriteEnableOpcode) {
        if (!flash_.writeEnabled) {
            flash_.writeEnabled = true;
            flash_.writeEnableReadsLeft = spec_.flash->writeEnableReads;
        }
        return Good();
    }
    if (opcode == WriteStatusOpcode) {
        if (cdb[3] != 2) return Check(InvalidFieldInCdb);
        const Bytes& data = command.dataOut;
        if (data.size() < 2) return Check(ParameterListLengthError);
        if (data[0] != WriteStatusOpcode) return Check(InvalidFieldInParameterList);
        // Without a latch that has settled the flash ignores the write.
        if (flash_.writeEnabled && flash_.writeEnableReadsLeft == 0) {
            const std::optional<int>& taken = spec_.flash->statusWritesTaken;
            if (taken && flash_.statusWrites >= *taken) {
                // A locked register ignores the write; the latch drops as the command ends.
                flash_.writeEnabled = false;
                return Good();
            }
            ++flash_.statusWrites;
            flash_.pendingStatus = data[1];
            flash_.writeStatusReadsLeft = spec_.flash->writeStatusReads;
        }
        return Good();
    }
    return Good();
}

std::uint8_t Bridge::ReadStatusRegister() {
    FlashState& flash = flash_;
    if (flash.pendingStatus) {
        if (flash.writeStatusReadsLeft > 0) {
            --flash.writeStatusReadsLeft;
            return flash.status | WriteEnableLatch;
        }
        // The write has taken effect: the latch drops with it.
        flash.status = *flash.pendingStatus & ~WriteEnableLatch;
        flash.pendingStatus.reset();
        flash.writeEnabled = false;
        return flash.status;
    }
    if (flash.writeEnabled) {
        if (flash.writeEnableReadsLeft > 0) {
            --flash.writeEnableReadsLeft;
            return flash.status & ~WriteEnableLatch;
        }
        return flash.status | WriteEnableLatch;
    }
    return flash.status;
}

}  // namespace qx::sim

/*
 * Lays a RAM disk over a bridge's firmware model and routes each CDB to whichever of the two must
 * answer it. Execute adds the delay to what Decide returns; Decide asks the scenario, then
 * AnswerOwn, then the bridge. The layers share one piece of state, ownSense_, which tells who
 * holds the sense of the last failure. A path that answers a command has to leave that flag right,
 * or the next sense request is answered by the wrong layer.
 */
#include "sim/usbip/disk_target.h"

#include <algorithm>

#include "sim/usbip/big_endian.h"

namespace qx::sim::usbip {
namespace {

inline constexpr Sense LbaOutOfRange{0x05, 0x21, 0x00};
constexpr std::uint8_t AllPages = 0x3F;
constexpr std::uint8_t ConfigPageCode = 0x20;

}  // namespace

// Below six bytes the result is 0, so the cases may read up to byte 5 unchecked; those that look
// further test the size themselves. A WRITE(10) with 8 in bytes 7 and 8 announces 8 * 512 = 4096
// bytes.
std::uint32_t DataOutLength(const Bytes& cdb) {
    if (cdb.size() < 6) return 0;
    switch (cdb[0]) {
        case 0x15:  // MODE SELECT(6)
            return cdb[4];
        case 0x2A:  // WRITE(10)
            return cdb.size() >= 10 ? std::uint32_t{GetBe16(cdb, 7)} * BlockSize : 0;
        case 0xFF:  // the flash write: byte 3 counts the opcode and its data, the opcode travels in the CDB
            return cdb.size() >= 12 && cdb[1] == 0x04 && cdb[2] == 0x20 && cdb[4] == 0x00 && cdb[3] > 1 ? cdb[3] : 0;
        case 0xDF:  // ATA pass-through towards the drive
            return cdb[1] == 0x00 ? std::uint32_t{cdb[2]} << 16 | std::uint32_t{cdb[3]} << 8 | cdb[4] : 0;
        default:
            return 0;
    }
}

DiskTarget::DiskTarget(Bridge& bridge, std::uint32_t blocks, bool cdrom)
    : bridge_(bridge), disk_(std::size_t{blocks} * BlockSize, 0), cdrom_(cdrom) {}

// Raises the flag along with the failure, so that the sense is later fetched from this layer and
// not from the bridge.
Reply DiskTarget::Refuse(const Sense& sense) {
    ownSense_ = true;
    return Check(sense);
}

Reply DiskTarget::Execute(const Command& command) {
    // AnswerOwn and DataOutLength look at the opcode, so an empty CDB must not get as far as
    // Decide.
    if (command.cdb.empty()) return bridge_.Execute(command);
    // The scenario's slowness holds for every answer, the bridge's and this layer's.
    Reply reply = Decide(command);
    reply.answerDelayMs = bridge_.AnswerDelayMs(command.cdb);
    return reply;
}

Reply DiskTarget::Decide(const Command& command) {
    const Bytes& cdb = command.cdb;
    const BridgeSpec& spec = bridge_.Description();
    // An outcome the scenario dictates belongs to the bridge, so a sense still pending in this
    // layer is given up here.
    if (std::optional<Reply> decided = bridge_.ScenarioOutcome(cdb)) {
        ownSense_ = false;
        return *decided;
    }
    std::optional<Reply> own = AnswerOwn(command);
    if (!own) {
        ownSense_ = false;
        return bridge_.Answered(command);
    }
    // Only a success is turned into a failure; a refusal of this layer keeps its own sense. By now
    // Transfer has already stored the data of a WRITE, so the medium changes although the command
    // reports failure.
    if (own->status != CommandStatus::Good || !StartsWithAny(cdb, spec.failAfterData)) return *own;
    // The scenario's failure after the data phase holds for these answers too.
    Reply failed = Refuse(InvalidFieldInCdb);
    failed.data = std::move(own->data);
    failed.afterDataPhase = true;
    return failed;
}

std::optional<Reply> DiskTarget::AnswerOwn(const Command& command) {
    const Bytes& cdb = command.cdb;
    switch (cdb[0]) {
        case 0x03:  // REQUEST SENSE
            // With no failure of this layer pending, the bridge reports its own sense. Otherwise
            // the flag drops first, so a second REQUEST SENSE goes to the bridge.
            if (!ownSense_) return std::nullopt;
            ownSense_ = false;
            return ReportSense();
        case 0x12:  // INQUIRY
            if (cdb.size() >= 6 && (cdb[1] & 0x01) != 0) return VitalProductData(cdb);
            return Inquiry(command);
        case 0x1A:  // MODE SENSE(6)
            if (cdb.size() >= 6 && (cdb[2] & 0x3F) == AllPages) return AllModePages(cdb);
            return std::nullopt;
        case 0x25: return ReadCapacity10();
        case 0x28: return Transfer(command, false);
        case 0x2A: return Transfer(command, true);
        case 0x9E:  // SERVICE ACTION IN(16)
            if (cdb.size() >= 14 && (cdb[1] & 0x1F) == 0x10) return ReadCapacity16(cdb);
            return std::nullopt;
        case 0xA0: {  // REPORT LUNS: LUN 0 alone
            if (cdb.size() < 10) return std::nullopt;
            // Four bytes of list length, four reserved bytes, then one entry of eight zero bytes
            // for LUN 0; the length counts the entry alone, hence 8 out of 16.
            Bytes list(16, 0);
            list[3] = 8;
            ownSense_ = false;
            return Good(CutTo(std::move(list), GetBe32(cdb, 6)));
        }
        default:
            return std::nullopt;
    }
}

// The bridge writes the answer, and for a CD-ROM only the first two bytes are changed, so vendor
// and product text stay the bridge's. A failed or shorter reply passes through untouched.
Reply DiskTarget::Inquiry(const Command& command) {
    ownSense_ = false;
    Reply reply = bridge_.Execute(command);
    if (cdrom_ && reply.status == CommandStatus::Good && reply.data.size() >= 2) {
        reply.data[0] = 0x05;  // CD-ROM device
        reply.data[1] |= 0x80;  // removable medium
    }
    return reply;
}

Bytes DiskTarget::TakeSense() {
    if (ownSense_) {
        ownSense_ = false;
        return TakeSenseData();
    }
    // The firmware's own REQUEST SENSE: it reports and clears what it holds.
    Command requestSense;
    requestSense.cdb = {0x03, 0x00, 0x00, 0x00, 18, 0x00};
    return bridge_.Execute(requestSense).data;
}

Reply DiskTarget::ReadCapacity10() {
    Bytes data(8, 0);
    // READ CAPACITY reports the last block address and not the count: a disk of 2048 blocks
    // answers 2047.
    PutBe32(data, 0, static_cast<std::uint32_t>(disk_.size() / BlockSize - 1));
    PutBe32(data, 4, BlockSize);
    ownSense_ = false;
    return Good(std::move(data));
}

Reply DiskTarget::ReadCapacity16(const Bytes& cdb) {
    Bytes data(32, 0);
    // The address field is eight bytes wide; its upper half stays zero, and the lower half starts
    // at byte 4.
    PutBe32(data, 4, static_cast<std::uint32_t>(disk_.size() / BlockSize - 1));
    PutBe32(data, 8, BlockSize);
    ownSense_ = false;
    return Good(CutTo(std::move(data), GetBe32(cdb, 10)));
}

Reply DiskTarget::Transfer(const Command& command, bool write) {
    const Bytes& cdb = command.cdb;
    if (cdb.size() < 10) return Refuse(InvalidFieldInCdb);
    const std::uint64_t lba = GetBe32(cdb, 2);
    const std::uint64_t blocks = GetBe16(cdb, 7);
    // The sum is made in 64 bits, so a large address cannot wrap round into the disk. On 2048
    // blocks, address 2047 with one block just fits and with two is refused. A count of zero
    // passes and moves nothing.
    if ((lba + blocks) * BlockSize > disk_.size()) return Refuse(LbaOutOfRange);
    const auto first = disk_.begin() + static_cast<std::ptrdiff_t>(lba * BlockSize);
    const std::size_t length = blocks * BlockSize;
    ownSense_ = false;
    if (!write) return Good(Bytes(first, first + static_cast<std::ptrdiff_t>(length)));
    // Checked before the copy, which would otherwise read past the end of the data received; a
    // short write leaves the disk as it was.
    if (command.dataOut.size() < length) return Refuse(ParameterListLengthError);
    std::copy_n(command.dataOut.begin(), length, first);
    return Good();
}

// Every page the device has: the bridge's configuration page, when it has one.
Reply DiskTarget::AllModePages(const Bytes& cdb) {
    // A bare mode header stands for a device without pages: its first byte counts the three bytes
    // that follow it.
    Bytes data{3, 0x00, 0x00, 0x00};
    if (bridge_.Page()) {
        Command ownPage;
        // Keeps the page-control bits and swaps the page code, so 0x3F becomes 0x20 and 0xFF
        // becomes 0xE0. The bridge is asked with the largest allocation length, and the host's own
        // limit is applied at the end.
        ownPage.cdb = {0x1A, cdb[1], static_cast<std::uint8_t>((cdb[2] & 0xC0) | ConfigPageCode), 0x00, 0xFF, 0x00};
        data = bridge_.Execute(ownPage).data;
    }
    ownSense_ = false;
    return Good(CutTo(std::move(data), cdb[4]));
}

// Only the list of supported pages, which names itself alone.
Reply DiskTarget::VitalProductData(const Bytes& cdb) {
    if (cdb[2] != 0x00) return Refuse(InvalidFieldInCdb);
    ownSense_ = false;
    return Good(CutTo(Bytes{0x00, 0x00, 0x00, 0x01, 0x00}, GetBe16(cdb, 3)));
}

}  // namespace qx::sim::usbip

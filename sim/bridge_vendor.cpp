// The bridge's vendor commands: the 0xFF 0x04 family and the chip-ID query.

#include <algorithm>

#include "sim/bridge.h"

namespace qx::sim {
namespace {

constexpr std::uint8_t VendorGroup = 0x04;
// The family's vendor-command signature, "QX", as the firmware knows it. It is
// stated here and not taken from the system's code, so that a wrong signature
// there finds no bridge that answers it.
constexpr std::uint8_t FamilySignature[2] = {0x51, 0x58};
constexpr std::uint8_t EnterVendorMode = 0x55;
constexpr std::uint8_t LeaveVendorMode = 0xAA;
constexpr std::uint8_t ChipRevisionFunction = 0x30;
constexpr std::uint8_t BridgeInfoFunction = 0xA0;
constexpr std::size_t ChipRevisionReplyLength = 40;
constexpr std::size_t BridgeInfoReplyLength = 18;
constexpr std::size_t ChipIdReplyLength = 16;

bool IsVendorModeCommand(const Bytes& cdb) {
    return cdb[2] == FamilySignature[0] && cdb[3] == FamilySignature[1];
}

}  // namespace

Reply Bridge::AnswerVendor(const Command& command) {
    const Bytes& cdb = command.cdb;
    if (cdb.size() < 12 || cdb[1] != VendorGroup) return Check(InvalidFieldInCdb);
    if (IsVendorModeCommand(cdb)) return SwitchVendorMode(cdb[4]);
    switch (cdb[2]) {
        case ChipRevisionFunction: {
            if (!spec_.chipRevision) return Check(InvalidOpcode);
            Bytes reply(ChipRevisionReplyLength, 0);
            std::copy(spec_.chipRevision->begin(), spec_.chipRevision->end(), reply.begin());
            return Good(std::move(reply));
        }
        case BridgeInfoFunction: {
            if (!spec_.bridgeInfo) return Check(InvalidOpcode);
            // The bridge sends as many bytes as CDB byte 3 asks for, up to its 18.
            Bytes reply(BridgeInfoReplyLength, 0);
            reply[8] = *spec_.bridgeInfo;
            reply.resize(std::min<std::size_t>(reply.size(), cdb[3]));
            return Good(std::move(reply));
        }
        case 0x12:
        case 0x15:
        case 0x20:
        case 0x21:
        case 0x24:
        case 0x25:
            return AnswerFlash(command);
        default:
            return Check(InvalidFieldInCdb);
    }
}

Reply Bridge::SwitchVendorMode(std::uint8_t function) {
    if (function != EnterVendorMode && function != LeaveVendorMode) return Check(InvalidFieldInCdb);
    if (!spec_.vendorModeAccept) return Check(InvalidOpcode);
    vendorMode_ = function == EnterVendorMode;
    return Good();
}

Reply Bridge::AnswerChipIdQuery(const Command& command) {
    const Bytes& cdb = command.cdb;
    if (cdb.size() < 3 || cdb[1] != 0xF4 || cdb[2] != 0xE7) return Check(InvalidFieldInCdb);
    const ChipIdReplySpec& answer = cdb[0] == 0xFE ? spec_.chipIdFE : spec_.chipIdE0;
    if (answer.reject) return Check(InvalidOpcode);
    Bytes reply(ChipIdReplyLength, 0);
    reply[0] = answer.signature[0];
    reply[1] = answer.signature[1];
    std::copy(answer.number.begin(), answer.number.end(), reply.begin() + 8);
    return Good(std::move(reply));
}

}  // namespace qx::sim

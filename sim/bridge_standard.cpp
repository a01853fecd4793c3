// The bridge's answers to standard SCSI commands.

#include "sim/bridge.h"

namespace qx::sim {
namespace {

constexpr std::uint8_t PageCode = 0x20;
constexpr std::size_t ParameterListLength = 12;

}  // namespace

Reply Bridge::AnswerStandard(const Command& command) {
    const Bytes& cdb = command.cdb;
    switch (cdb[0]) {
        case 0x00:  // TEST UNIT READY
            return Good();
        case 0x03:  // REQUEST SENSE
            return ReportSense();
        case 0x12:  // INQUIRY
            // The length test comes first because bytes 1 and 4 are read after it. Bit 0 of byte 1
            // asks for vital product data, which is refused here.
            if (cdb.size() < 6 || (cdb[1] & 0x01) != 0) return Check(InvalidFieldInCdb);
            return Good(CutTo(InquiryData(spec_.vendor, spec_.product, spec_.revision, spec_.chipId), cdb[4]));
        case 0x1A:
            return ModeSense(command);
        case 0x15:
            return ModeSelect(command);
        case 0x43:  // READ TOC
            if (!spec_.readToc) return Check(InvalidOpcode);
            return Good(CutTo(Bytes{0x00, 0x12, 0x01, 0x01, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x14, 0xAA, 0x00},
                              cdb.size() > 8 ? (cdb[7] << 8 | cdb[8]) : 0));
        default:
            return Check(InvalidOpcode);
    }
}

Reply Bridge::ModeSense(const Command& command) {
    const Bytes& cdb = command.cdb;
    if (!page_) return Check(InvalidOpcode);
    // Byte 2 carries the page code in its low six bits and the page control in the top two: 0xE0
    // is page 0x20 with control 3, the saved values.
    if (cdb.size() < 6 || (cdb[2] & 0x3F) != PageCode) return Check(InvalidFieldInCdb);
    const ConfigPageState& page = *page_;
    std::uint8_t flags = page.current;
    switch (cdb[2] >> 6) {
        case 1: flags = page.changeable; break;
        case 2: flags = page.defaults; break;
        case 3: flags = page.saved; break;
        default: break;
    }
    const auto& p = page.parameters;
    const auto& h = page.replyHead;
    // The flag byte sits at offset 8, the same place ModeSelect() takes it from, so a reply can be
    // edited and sent back as a list.
    Bytes data{h[0], h[1], h[2], h[3], h[4], h[5], p[0], p[1], flags, p[2], p[3], p[4]};
    return Good(CutTo(std::move(data), cdb[4]));
}

Reply Bridge::ModeSelect(const Command& command) {
    const Bytes& cdb = command.cdb;
    if (!page_) return Check(InvalidOpcode);
    if (cdb.size() < 6 || (cdb[1] & 0x10) == 0) return Check(InvalidFieldInCdb);
    if (cdb[4] != ParameterListLength || command.dataOut.size() < ParameterListLength) {
        return Check(ParameterListLengthError);
    }
    const Bytes& list = command.dataOut;
    ConfigPageState& page = *page_;
    // With changeable 0x0F and current 0x80, a list flag byte of 0x03 differs in locked bit 7. The
    // list is then refused, or with keepLockedBits accepted and merged to 0x83. The refusal comes
    // before any assignment, so a refused list leaves the page untouched.
    const bool unchangeableBitsDiffer = ((list[8] ^ page.current) & ~page.changeable) != 0;
    if ((list[4] & 0x3F) != PageCode || (unchangeableBitsDiffer && !page.keepLockedBits)) {
        return Check(InvalidFieldInParameterList);
    }
    page.current = static_cast<std::uint8_t>((list[8] & page.changeable) | (page.current & ~page.changeable));
    // There is one set of parameters for all page controls, so these show in the saved values too,
    // even without the save bit.
    page.parameters = {list[6], list[7], list[9], list[10], list[11]};
    // With ignoreSave the command still answers Good; only reading the saved values reveals that
    // nothing was saved.
    if ((cdb[1] & 0x01) != 0 && !page.ignoreSave) page.saved = page.current;
    return Good();
}

}  // namespace qx::sim

/*
 * Lays out the reply bytes of simulated SCSI devices and answers commands for a plain disk. A
 * failed command leaves its sense pending; reading it produces the fixed-format bytes and resets
 * it, so a second read reports no sense.
 */
#include "sim/scsi_target.h"

#include <algorithm>

namespace qx::sim {
namespace {

void PutPadded(Bytes& data, std::size_t offset, std::size_t width, const std::string& text) {
    for (std::size_t i = 0; i < width; ++i) data[offset + i] = i < text.size() ? text[i] : ' ';
}

}  // namespace

Bytes CutTo(Bytes data, std::size_t length) {
    data.resize(std::min(data.size(), length));
    return data;
}

Bytes ScsiTarget::TakeSenseData() {
    Bytes data(18, 0);
    data[0] = 0x70;
    data[2] = pending_.key;
    // Additional sense length counts the bytes after byte 7: 18 - 8 = 10.
    data[7] = 10;
    data[12] = pending_.asc;
    data[13] = pending_.ascq;
    // Cleared only after key, asc and ascq are copied out.
    pending_ = NoSense;
    return data;
}

Bytes InquiryData(const std::string& vendor, const std::string& product, const std::string& revision,
                  const std::string& chipId) {
    Bytes data(40, 0);
    data[2] = 0x06;   // version
    data[3] = 0x02;   // response data format
    // Counts the bytes after byte 4: 40 - 5 = 35.
    data[4] = 35;     // additional length
    PutPadded(data, 8, 8, vendor);
    PutPadded(data, 16, 16, product);
    PutPadded(data, 32, 4, revision);
    // The chip ID field holds 4 bytes; the copy never runs past it.
    for (std::size_t i = 0; i < 4 && i < chipId.size(); ++i) data[36 + i] = static_cast<std::uint8_t>(chipId[i]);
    return data;
}

Reply OrdinaryDevice::Execute(const Command& command) {
    switch (command.cdb.at(0)) {
        case 0x00:
            return Good();
        case 0x03:
            return ReportSense();
        case 0x12: {
            Bytes data = InquiryData("GENERIC ", "DISK", "0001", "");
            // CDB byte 4 is the allocation length: 36 sends 36 of the 40 bytes, and a CDB too
            // short to have it sends none.
            data.resize(std::min<std::size_t>(data.size(), command.cdb.size() > 4 ? command.cdb[4] : 0));
            return Good(std::move(data));
        }
        default:
            return Check(InvalidOpcode);
    }
}

}  // namespace qx::sim

/*
 * Stands in for the device in a dry run: each command is kept in held_ in the order it arrives and
 * answered as opened and successful, without being sent. HexBytes turns such bytes into text.
 */
#include "cli/dry_run_channel.h"

#include <algorithm>
#include <cstdio>

namespace qx::cli {

platform::PassThroughResult DryRunChannel::Execute(const char*, const platform::PassThroughRequest& request) {
    HeldCommand command;
    // Limits the stated length to the CDB array, so the copy cannot run past it.
    const std::size_t cdbLength = std::min<std::size_t>(request.CdbLength, request.Cdb.size());
    command.cdb.assign(request.Cdb.begin(), request.Cdb.begin() + static_cast<std::ptrdiff_t>(cdbLength));
    if (request.Direction == platform::DataDirection::Out && request.DataBuffer != nullptr) {
        const auto* data = static_cast<const std::uint8_t*>(request.DataBuffer);
        command.dataOut.assign(data, data + request.DataTransferLength);
    }
    held_.push_back(std::move(command));
    platform::PassThroughResult done;
    done.Opened = true;
    done.RequestOk = true;
    done.DataTransferLength = request.DataTransferLength;
    return done;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char hex[4];
    for (std::uint8_t byte : bytes) {
        // Only the first byte goes without a leading space: 0x1A, 0x08 gives "1A 08".
        std::snprintf(hex, sizeof hex, text.empty() ? "%02X" : " %02X", byte);
        text += hex;
    }
    return text;
}

}  // namespace qx::cli

#pragma once
// What a command descriptor block asks for, in a few words, for messages
// that tell a user which command a device refused.

#include <span>
#include <string>

namespace qx::transport {

// "MODE SELECT(6)", "INQUIRY", "vendor command: read bridge information",
// "ATA pass-through: IDENTIFY DEVICE"; "command 0xNN" for an unknown code.
std::string CommandName(std::span<const std::uint8_t> cdb);

}  // namespace qx::transport

#pragma once
// A command channel that keeps the commands handed to it and sends none, so a
// dry run shows exactly the bytes the core would put on the wire.

#include <string>
#include <vector>

#include "discovery/platform/command_channel.h"

namespace qx::cli {

struct HeldCommand {
    std::vector<std::uint8_t> cdb;
    std::vector<std::uint8_t> dataOut;
};

class DryRunChannel final : public platform::CommandChannel {
public:
    // Keeps the command and reports it as done, so the caller takes no
    // recovery step that would send anything either.
    platform::PassThroughResult Execute(const char* devicePath, const platform::PassThroughRequest& request) override;
    [[nodiscard]] const std::vector<HeldCommand>& Held() const { return held_; }

private:
    std::vector<HeldCommand> held_;
};

// Bytes as two upper-case hex digits each, separated by spaces.
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

}  // namespace qx::cli

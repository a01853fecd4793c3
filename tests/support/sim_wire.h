#pragma once
// The simulated devices' command log as one line per command, close to the
// command trace's form, so a test can state a whole exchange at once:
// "<in|out> <cdb> len=<n>[ data=<bytes>] <ok|fail>".

#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace qx::testing {

inline std::string WireLine(const sim::LoggedCommand& command) {
    std::string line = command.direction == platform::DataDirection::In ? "in " : "out ";
    line += SimulatedPc::Hex(command.cdb);
    line += " len=" + std::to_string(command.transferLength);
    if (!command.dataOut.empty()) line += " data=" + SimulatedPc::Hex(command.dataOut);
    line += command.status == sim::CommandStatus::Good ? " ok" : " fail";
    return line;
}

inline std::vector<std::string> Wire(SimulatedPc& pc) {
    std::vector<std::string> lines;
    for (const auto& command : pc->Log()) lines.push_back(WireLine(command));
    return lines;
}

}  // namespace qx::testing

#pragma once
// What a simulated PC's bridges keep between runs of the tool: each bridge's
// configuration page (current and saved flag bytes, page parameters). The
// state is written as a scenario fragment, so reading it back goes through
// the scenario loader's checks.

#include <string>

#include "sim/sim_pc.h"

namespace qx::sim {

// The configuration pages of every bridge, as a scenario document.
std::string ExportBridgeState(SimPc& pc);

// Puts the pages of a state document into the PC's bridges. Throws
// ScenarioError when the document is malformed or names a bridge the PC does
// not have; then nothing is changed.
void ImportBridgeState(SimPc& pc, const std::string& stateJson);

}  // namespace qx::sim

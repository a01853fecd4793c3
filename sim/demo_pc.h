#pragma once
// The built-in demo PC: a system disk that is no bridge, target-chip bridges
// in mass-storage and UASP mode with volumes, an older two-port bridge with a
// virtual CD-ROM and a drive on each port, an enclosure, and a network drive.

#include <string>

namespace qx::sim {

// The demo PC as a scenario document.
const std::string& DemoScenarioJson();

}  // namespace qx::sim

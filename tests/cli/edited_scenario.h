#pragma once
// Scenarios changed for one test, and the commands a run's trace says went
// out: what the tests of interrupted and failed runs share.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qx::testing {

using ScenarioEdit = std::function<void(nlohmann::json&)>;

// The scenario file of that name in tests/cli/scenarios, changed by `edit`,
// as a scratch file of its own; its name.
std::string EditedScenario(const std::string& name, const ScenarioEdit& edit = {});

// The chip-4 bridge of the interrupted scenario alone (without the chip-18
// bridge and its packet device), changed by `edit`.
std::string ChipFourBridgeAlone(const ScenarioEdit& edit = {});

// The commands the devices received: the trace lines of commands that went
// (answered or failed), not the ones refused before they were sent.
std::vector<std::string> SentCommands(const std::vector<std::string>& trace);

}  // namespace qx::testing

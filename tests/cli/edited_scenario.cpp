/*
 * Writes a changed copy of a scenario to a scratch file, leaving the original alone, and picks out
 * of a trace the commands that were sent.
 */
#include "edited_scenario.h"

#include <fstream>

#include "run_tool.h"

namespace qx::testing {

std::string EditedScenario(const std::string& name, const ScenarioEdit& edit) {
    nlohmann::json scenario;
    std::ifstream(Scenario(name)) >> scenario;
    if (edit) edit(scenario);
    const std::string file = ScratchFile("scenario");
    WriteText(file, scenario.dump());
    return file;
}

std::string ChipFourBridgeAlone(const ScenarioEdit& edit) {
    return EditedScenario("interrupted.json", [&](nlohmann::json& scenario) {
        // Runs before the caller's edit, which therefore sees the devices behind index 1 moved
        // down by one.
        scenario["devices"].erase(1);
        if (edit) edit(scenario);
    });
}

std::vector<std::string> SentCommands(const std::vector<std::string>& trace) {
    std::vector<std::string> sent;
    for (const std::string& line : trace) {
        if (line.find(" ok \\") != std::string::npos || line.find(" fail \\") != std::string::npos) {
            sent.push_back(line);
        }
    }
    return sent;
}

}  // namespace qx::testing

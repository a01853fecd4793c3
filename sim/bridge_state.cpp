#include "sim/bridge_state.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "discovery/platform/hex_text.h"

namespace qx::sim {

using platform::HexByte;

std::string ExportBridgeState(SimPc& pc) {
    nlohmann::json bridges = nlohmann::json::object();
    for (const auto& [name, described] : pc.GetScenario().bridges) {
        const auto& page = pc.FindBridge(name)->Page();
        if (!page) continue;
        const std::string parameters = platform::HexBytes(page->parameters.data(), page->parameters.size());
        bridges[name]["configPage"] = {
            {"current", HexByte(page->current)}, {"saved", HexByte(page->saved)}, {"parameters", parameters}};
    }
    return nlohmann::json{{"bridges", bridges}}.dump(2) + "\n";
}

void ImportBridgeState(SimPc& pc, const std::string& stateJson) {
    const Scenario state = ParseScenario(stateJson);
    std::vector<std::pair<Bridge*, const ConfigPageSpec*>> pages;
    for (const auto& [name, saved] : state.bridges) {
        Bridge* bridge = pc.FindBridge(name);
        if (bridge == nullptr) throw ScenarioError("$.bridges." + name + ": no such bridge in the simulated PC");
        if (!bridge->Page() || !saved.configPage) {
            throw ScenarioError("$.bridges." + name + ".configPage: the bridge has no configuration page");
        }
        pages.emplace_back(bridge, &*saved.configPage);
    }
    for (const auto& [bridge, page] : pages) bridge->RestorePage(page->current, page->saved, page->parameters);
}

}  // namespace qx::sim

/*
 * Turns the configuration pages held by a simulated PC's bridges into JSON text and puts such text
 * back into the bridges. The export writes the same `bridges` and `configPage` keys that the
 * import reads. The import first collects its changes and then applies them in a second loop.
 */
#include "sim/bridge_state.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "platform/hex_text.h"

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

// Only what the state names changes: a bridge without `configPage`, or a
// page value left out, keeps what the scenario (or an earlier state) gave.
void ImportBridgeState(SimPc& pc, const std::string& stateJson) {
    const Scenario state = ParseScenario(stateJson);
    // Parsed a second time because the raw JSON shows which page keys were written, so that a
    // left-out key can keep the bridge's present value.
    const nlohmann::json given = nlohmann::json::parse(stateJson);
    struct Change {
        Bridge* bridge;
        const ConfigPageSpec* page;
        const nlohmann::json* keys;
    };
    // Filled completely before the first RestorePage, so an unknown second bridge throws while the
    // first is still untouched. The pointers lead into `state` and `given`, which must outlive
    // both loops.
    std::vector<Change> changes;
    for (const auto& [name, saved] : state.bridges) {
        Bridge* bridge = pc.FindBridge(name);
        if (bridge == nullptr) throw ScenarioError("$.bridges." + name + ": no such bridge in the simulated PC");
        const nlohmann::json& entry = given["bridges"][name];
        if (!entry.contains("configPage")) continue;
        if (!bridge->Page() || !saved.configPage) {
            throw ScenarioError("$.bridges." + name + ".configPage: the bridge has no configuration page");
        }
        changes.push_back({bridge, &*saved.configPage, &entry["configPage"]});
    }
    for (const Change& change : changes) {
        const ConfigPageState& now = *change.bridge->Page();
        change.bridge->RestorePage(change.keys->contains("current") ? change.page->current : now.current,
                                   change.keys->contains("saved") ? change.page->saved : now.saved,
                                   change.keys->contains("parameters") ? change.page->parameters : now.parameters);
    }
}

}  // namespace qx::sim

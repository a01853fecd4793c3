#include <string>

#include "fuzz/device_workout.h"
#include "fuzz/harnesses.h"
#include "sim/bridge_state.h"
#include "sim/demo_pc.h"
#include "sim/sim_pc.h"

namespace qx::fuzz {
namespace {

// "$", "$.bridges.b" or "$.devices[3].path", then ": " and the reason.
bool NamesJsonPath(const std::string& message) {
    return message.size() > 3 && message[0] == '$' && message.find(": ") != std::string::npos;
}

Findings CheckError(const char* reader, const sim::ScenarioError& error) {
    if (NamesJsonPath(error.what())) return {};
    return {std::string(reader) + " error names no JSON path: " + error.what()};
}

Findings LoadScenario(const std::string& text) {
    sim::Scenario scenario;
    try {
        scenario = sim::ParseScenario(text);
    } catch (const sim::ScenarioError& error) {
        return CheckError("scenario", error);
    }
    sim::SimPc pc(std::move(scenario));
    return DiscoverAndWorkOut(pc, pc);
}

// A state that loads must come out of the PC again as a state that loads
// the same pages into a fresh PC; one that does not load leaves the pages
// as they were.
Findings LoadState(const std::string& text) {
    static const sim::Scenario demo = sim::ParseScenario(sim::DemoScenarioJson());
    sim::SimPc pc(demo);
    const std::string before = sim::ExportBridgeState(pc);
    try {
        sim::ImportBridgeState(pc, text);
    } catch (const sim::ScenarioError& error) {
        Findings findings = CheckError("state", error);
        if (sim::ExportBridgeState(pc) != before) findings.push_back("a state that did not load changed the pages");
        return findings;
    }
    const std::string loaded = sim::ExportBridgeState(pc);
    sim::SimPc again(demo);
    try {
        sim::ImportBridgeState(again, loaded);
    } catch (const sim::ScenarioError& error) {
        return {std::string("the exported state does not load: ") + error.what()};
    }
    if (sim::ExportBridgeState(again) != loaded) return {"the exported state loads as other pages"};
    return {};
}

}  // namespace

Findings RunScenarioFiles(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Findings findings;
    // Anything but the loader's own error leaving a reader is a fault.
    struct Reader {
        const char* name;
        Findings (*load)(const std::string& text);
    };
    for (const Reader& reader : {Reader{"scenario", LoadScenario}, Reader{"state", LoadState}}) {
        try {
            Append(findings, reader.load(text));
        } catch (const std::exception& error) {
            findings.push_back(std::string(reader.name) + " reader let an exception escape: " + error.what());
        }
    }
    return findings;
}

}  // namespace qx::fuzz

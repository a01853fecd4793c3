/*
 * Builds the simulated PC from a scenario file or the built-in demo, and turns scenario errors
 * into the widget exception type.
 */
#include "app/simulated/simulated_pc.h"

#include "app/widgets/exception.h"
#include "sim/demo_pc.h"
#include "sim/scenario.h"

namespace qx::app::simulated {

std::unique_ptr<sim::SimPc> LoadSimulatedPc(const char* scenarioFile) {
    try {
        // A variable that is unset gives null and one set to nothing gives an empty string; both
        // choose the demo.
        if (scenarioFile == nullptr || *scenarioFile == '\0') {
            return std::make_unique<sim::SimPc>(sim::ParseScenario(sim::DemoScenarioJson()));
        }
        return std::make_unique<sim::SimPc>(sim::LoadScenarioFile(scenarioFile));
    } catch (const sim::ScenarioError& error) {
        throw widgets::Exception(std::string("The simulated PC cannot be set up from ") + ScenarioVariable + ": " +
                                 error.what());
    }
}

}  // namespace qx::app::simulated

#include "cli/tool_backend.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "sim/bridge_state.h"
#include "sim/demo_pc.h"
#include "sim/scenario.h"
#include "sim/sim_pc.h"

#ifdef _WIN32
#include "discovery/platform/win32/win32_channel.h"
#include "discovery/platform/win32/win32_system.h"
#endif

namespace qx::cli {

struct ToolBackend::Parts {
    std::unique_ptr<sim::SimPc> simulated;
    std::string stateFile;
#ifdef _WIN32
    platform::win32::Win32Channel realChannel;
    platform::win32::Win32System realSystem;
#endif
};

ToolBackend::ToolBackend() : parts_(std::make_unique<Parts>()) {}
ToolBackend::~ToolBackend() = default;

ExitStatus ToolBackend::Open(const Invocation& invocation, Report& report) {
    if (invocation.simulate) {
        try {
            parts_->simulated = std::make_unique<sim::SimPc>(
                invocation.scenarioFile.empty() ? sim::ParseScenario(sim::DemoScenarioJson())
                                                : sim::LoadScenarioFile(invocation.scenarioFile));
        } catch (const sim::ScenarioError& error) {
            return report.Fail(ExitStatus::Usage, std::string("bad scenario: ") + error.what());
        }
        parts_->stateFile = invocation.stateFile;
        return LoadState(report);
    }
#ifdef _WIN32
    return ExitStatus::Done;
#else
    return report.Fail(ExitStatus::Usage,
                       "real devices are reached only on Windows for now; "
                       "--simulate[=FILE] runs on a simulated PC");
#endif
}

// A state file that does not exist yet means a first run: the bridges start
// as the scenario says.
ExitStatus ToolBackend::LoadState(Report& report) {
    if (parts_->stateFile.empty()) return ExitStatus::Done;
    std::ifstream file(parts_->stateFile, std::ios::binary);
    if (!file) return ExitStatus::Done;
    std::ostringstream text;
    text << file.rdbuf();
    try {
        sim::ImportBridgeState(*parts_->simulated, text.str());
    } catch (const sim::ScenarioError& error) {
        return report.Fail(ExitStatus::Usage, "bad state file " + parts_->stateFile + ": " + error.what());
    }
    return ExitStatus::Done;
}

// Written beside the target and renamed over it, so an interrupted run never
// leaves a half-written state behind.
ExitStatus ToolBackend::SaveState(Report& report) {
    if (parts_->stateFile.empty() || !parts_->simulated) return ExitStatus::Done;
    const std::string temporary = parts_->stateFile + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << sim::ExportBridgeState(*parts_->simulated);
        if (!file.flush()) return report.Fail(ExitStatus::Usage, "cannot write the state file " + temporary);
    }
#ifdef _WIN32
    std::remove(parts_->stateFile.c_str());  // rename does not replace a file there
#endif
    if (std::rename(temporary.c_str(), parts_->stateFile.c_str()) != 0) {
        return report.Fail(ExitStatus::Usage, "cannot write the state file " + parts_->stateFile);
    }
    return ExitStatus::Done;
}

platform::CommandChannel& ToolBackend::Channel() {
#ifdef _WIN32
    if (!parts_->simulated) return parts_->realChannel;
#endif
    return *parts_->simulated;
}

platform::WindowsSystem& ToolBackend::System() {
#ifdef _WIN32
    if (!parts_->simulated) return parts_->realSystem;
#endif
    return *parts_->simulated;
}

}  // namespace qx::cli

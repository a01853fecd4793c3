#include "cli/tool_backend.h"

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
        return ExitStatus::Done;
    }
#ifdef _WIN32
    return ExitStatus::Done;
#else
    return report.Fail(ExitStatus::Usage,
                       "real devices are reached only on Windows for now; "
                       "--simulate[=FILE] runs on a simulated PC");
#endif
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

#include "cli/tool_backend.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "cli/file_output.h"
#include "cli/no_follow_file.h"
#include "cli/printable_text.h"

#include "sim/bridge_state.h"
#include "sim/demo_pc.h"
#include "sim/scenario.h"
#include "sim/sim_pc.h"

#ifdef _WIN32
#include "platform/win32/win32_channel.h"
#include "platform/win32/win32_system.h"
#elif defined(__linux__)
#include "cli/linux/linux_devices.h"
#include "discovery/linux/run_lock.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/sg_channel.h"
#endif

namespace qx::cli {

struct ToolBackend::Parts {
    std::unique_ptr<sim::SimPc> simulated;
    std::string stateFile;
    bool saveState = true;  // a dry run reads the state and leaves it as it was
#ifdef _WIN32
    platform::win32::Win32Channel realChannel;
    platform::win32::Win32System realSystem;
#elif defined(__linux__)
    LinuxMachine machine;
    std::unique_ptr<discovery::sysfs::RunLock> lock;
    std::unique_ptr<platform::linux_sg::SgChannel> realChannel;
    platform::linux_sg::LinuxSystem realSystem;
#endif
};

ToolBackend::ToolBackend() : parts_(std::make_unique<Parts>()) {}
#ifdef __linux__
ToolBackend::ToolBackend(LinuxMachine machine) : parts_(std::make_unique<Parts>()) {
    parts_->machine = std::move(machine);
}
#endif
ToolBackend::~ToolBackend() = default;

ExitStatus ToolBackend::Open(const Invocation& invocation, Report& report) {
    if (invocation.simulate) {
        try {
            parts_->simulated = std::make_unique<sim::SimPc>(
                invocation.scenarioFile.empty() ? sim::ParseScenario(sim::DemoScenarioJson())
                                                : sim::LoadScenarioFile(invocation.scenarioFile));
        } catch (const sim::ScenarioError& error) {
            return report.Fail(ExitStatus::Usage, "bad scenario: " + PrintableText(error.what()));
        }
        parts_->stateFile = invocation.stateFile;
        parts_->saveState = !invocation.dryRun;
        return LoadState(report);
    }
#ifdef _WIN32
    return ExitStatus::Done;
#elif defined(__linux__)
    parts_->realChannel = std::make_unique<platform::linux_sg::SgChannel>(
        *parts_->machine.calls, parts_->machine.roots.sys, [&report](const std::string& problem) { report.Warn(problem); });
    return ExitStatus::Done;
#else
    return report.Fail(ExitStatus::Usage,
                       "real devices are reached only on Windows and Linux; "
                       "--simulate[=FILE] runs on a simulated PC");
#endif
}

// Only a state file that does not exist yet means a first run, where the
// bridges start as the scenario says. One that exists but cannot be read or
// parsed is an error: taking it as absent would overwrite it at the end.
ExitStatus ToolBackend::LoadState(Report& report) {
    if (parts_->stateFile.empty()) return ExitStatus::Done;
    // Refused before the run rather than at its end, where the save would refuse it.
    if (IsLink(parts_->stateFile)) {
        return report.Fail(ExitStatus::Usage, "cannot use the state file " + parts_->stateFile + ": " + LinkRefusal);
    }
    std::error_code error;
    const auto found = std::filesystem::status(parts_->stateFile, error);
    if (found.type() == std::filesystem::file_type::not_found) return ExitStatus::Done;
    const std::string cannotRead = "cannot read the state file " + parts_->stateFile;
    if (error || !std::filesystem::is_regular_file(found)) return report.Fail(ExitStatus::Usage, cannotRead);
    std::ifstream file(parts_->stateFile, std::ios::binary);
    std::ostringstream text;
    if (!file || !(text << file.rdbuf())) return report.Fail(ExitStatus::Usage, cannotRead);
    try {
        sim::ImportBridgeState(*parts_->simulated, text.str());
    } catch (const sim::ScenarioError& failure) {
        return report.Fail(ExitStatus::Usage, "bad state file " + parts_->stateFile + ": " + PrintableText(failure.what()));
    }
    return ExitStatus::Done;
}

// Written beside the target and moved over it in one step, so an interrupted
// run never leaves a half-written or missing state behind.
ExitStatus ToolBackend::SaveState(Report& report) {
    if (parts_->stateFile.empty() || !parts_->simulated || !parts_->saveState) return ExitStatus::Done;
    if (const auto problem = WriteFileWhole(parts_->stateFile, sim::ExportBridgeState(*parts_->simulated), true)) {
        return report.Fail(ExitStatus::Usage, "the state file was not saved: " + *problem);
    }
    return ExitStatus::Done;
}

platform::CommandChannel& ToolBackend::Channel() {
#ifdef _WIN32
    if (!parts_->simulated) return parts_->realChannel;
#elif defined(__linux__)
    if (!parts_->simulated) return *parts_->realChannel;
#endif
    return *parts_->simulated;
}

platform::WindowsSystem& ToolBackend::System() {
#if defined(_WIN32) || defined(__linux__)
    if (!parts_->simulated) return parts_->realSystem;
#endif
    return *parts_->simulated;
}

ExitStatus ToolBackend::LockRun([[maybe_unused]] Report& report) {
#ifdef __linux__
    if (!parts_->simulated) {
        parts_->lock = std::make_unique<discovery::sysfs::RunLock>(
            parts_->machine.roots.lockDirectory, parts_->machine.roots.lockWait,
            [&report](const std::string& what) { report.Warn(what); });
        if (!parts_->lock->Refusal().empty()) return report.Fail(ExitStatus::DeviceFailed, parts_->lock->Refusal());
    }
#endif
    return ExitStatus::Done;
}

void ToolBackend::UnlockRun() {
#ifdef __linux__
    parts_->lock.reset();
#endif
}

void ToolBackend::Discover(DeviceTable& devices, const std::optional<std::string>& device, Report& report) {
#ifdef __linux__
    if (!parts_->simulated) {
        DiscoverLinuxDevices(
            devices, parts_->machine.roots, NeedsWholeList(device) ? std::nullopt : device,
            [&report](const std::string& what) { report.Warn(PrintableText(what)); }, *parts_->realChannel,
            *parts_->machine.calls);
        return;
    }
#endif
    for (const std::string& pass : devices.DiscoverFor(device)) {
        report.Warn("the " + pass + " pass of discovery could not run: the system gave no list of " + pass +
                    " devices" + (pass == "disk" ? ", so no device is listed" : "; its devices are missing"));
    }
}

std::string ToolBackend::MissingRightsAdvice() const {
#ifdef __linux__
    if (!parts_->simulated) {
        return "no CAP_SYS_RAWIO: the bridge's commands need that capability (root has it) and read/write access "
               "to the /dev/sg nodes, so devices will be missing or fail; run qxbridge with sudo";
    }
#endif
    return "not running with administrator rights: Windows sends no command to a storage device without "
           "them, so devices will be missing or fail; run qxbridge from an elevated prompt";
}

}  // namespace qx::cli

// qxbridge: the command-line tool. It chooses the backend, runs one discovery
// and one command, and ends as the window ends.

#include <fstream>
#include <iostream>
#include <optional>

#include "cli/command_failure.h"
#include "cli/commands.h"
#include "cli/file_roles.h"
#include "cli/tool_backend.h"
#include "discovery/platform/backend.h"
#include "discovery/platform/tracing_channel.h"
#ifdef _WIN32
#include "discovery/platform/win32/dll_search.h"
#endif

namespace qx::cli {
namespace {

ExitStatus RunCommand(const DeviceTable& devices, const Invocation& invocation, Report& report,
                      FailureWatch& watch) {
    switch (invocation.command) {
        case Command::List: return RunList(devices, report);
        case Command::Status: return RunStatus(devices, invocation, report, watch);
        case Command::Info: return RunInfo(devices, invocation, report, watch);
        case Command::Backup: return RunBackup(devices, invocation, report, watch);
        case Command::Restore: return RunRestore(devices, invocation, report, watch);
        case Command::Reset: return RunReset(devices, invocation, report, watch);
        case Command::Set: return RunSet(devices, invocation, report, watch);
    }
    return ExitStatus::Usage;
}

ExitStatus Run(const Invocation& invocation, Report& report) {
    if (const ExitStatus roles = CheckFileRoles(invocation, report); roles != ExitStatus::Done) return roles;
    ToolBackend backend;
    if (const ExitStatus opened = backend.Open(invocation, report); opened != ExitStatus::Done) return opened;

    std::ofstream traceFile;
    std::ostream* traceStream = nullptr;
    if (invocation.traceFile == "-") {
        traceStream = &std::cerr;
    } else if (!invocation.traceFile.empty()) {
        traceFile.open(invocation.traceFile, std::ios::trunc);
        if (!traceFile) {
            return report.Fail(ExitStatus::Usage, "cannot write the trace file \"" + invocation.traceFile + "\"");
        }
        traceStream = &traceFile;
    }
    std::optional<platform::TracingChannel> tracing;
    if (traceStream != nullptr) tracing.emplace(backend.Channel(), *traceStream);
    FailureWatch watch(tracing ? static_cast<platform::CommandChannel&>(*tracing) : backend.Channel());
    platform::ScopedBackend installed(watch, backend.System());

    if (!platform::System().IsProcessElevated()) {
        report.Warn(
            "not running with administrator rights: Windows sends no command to a storage device without "
            "them, so devices will be missing or fail; run qxbridge from an elevated prompt");
    }
    DeviceTable devices;
    devices.Discover();
    const ExitStatus status = RunCommand(devices, invocation, report, watch);
    devices.LeaveVendorMode();
    const ExitStatus saved = backend.SaveState(report);
    return status != ExitStatus::Done ? status : saved;
}

}  // namespace
}  // namespace qx::cli

int main(int argc, char** argv) {
#ifdef _WIN32
    qx::platform::win32::LoadDllsFromSystemFolderOnly();
#endif
    using namespace qx::cli;
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv, std::cout, std::cerr);
    if (!parsed.invocation) return parsed.exitCode;
    Report report(parsed.invocation->json, std::cout, std::cerr);
    report.Document()["command"] = CommandName(parsed.invocation->command);
    return report.Finish(Run(*parsed.invocation, report));
}

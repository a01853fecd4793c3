#include "cli/tool_run.h"

#include <fstream>
#include <optional>
#include <ostream>

#include "cli/command_failure.h"
#include "cli/commands.h"
#include "cli/file_roles.h"
#include "platform/backend.h"
#include "platform/tracing_channel.h"

namespace qx::cli {
namespace {

ExitStatus Run(const Invocation& invocation, Report& report, ToolBackend& backend, std::ostream& err) {
    if (const ExitStatus roles = CheckFileRoles(invocation, report); roles != ExitStatus::Done) return roles;
    if (const ExitStatus opened = backend.Open(invocation, report); opened != ExitStatus::Done) return opened;

    std::ofstream traceFile;
    std::ostream* traceStream = nullptr;
    if (invocation.traceFile == "-") {
        traceStream = &err;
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

    if (!platform::System().IsProcessElevated()) report.Warn(backend.MissingRightsAdvice());
    DeviceTable devices;
    // `list` shows every device; a command on one device probes only the
    // devices its name may mean.
    backend.Discover(devices, invocation.command == Command::List ? std::nullopt : invocation.device, report);
    const ExitStatus status = RunCommand(devices, invocation, report, watch);
    devices.LeaveVendorMode();
    const ExitStatus saved = backend.SaveState(report);
    return status != ExitStatus::Done ? status : saved;
}

}  // namespace

int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err, ToolBackend& backend) {
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv, out, err);
    if (!parsed.invocation) return parsed.exitCode;
    Report report(parsed.invocation->json, out, err);
    report.Document()["command"] = CommandName(parsed.invocation->command);
    return report.Finish(Run(*parsed.invocation, report, backend, err));
}

}  // namespace qx::cli


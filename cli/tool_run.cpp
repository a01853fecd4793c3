#include "cli/tool_run.h"

#include <optional>
#include <ostream>

#include "cli/command_failure.h"
#include "cli/commands.h"
#include "cli/file_checks.h"
#include "cli/no_follow_file.h"
#include "platform/backend.h"
#include "platform/silent_path_channel.h"
#include "platform/tracing_channel.h"

namespace qx::cli {
namespace {

ExitStatus Run(Invocation invocation, Report& report, ToolBackend& backend, std::ostream& err) {
    if (invocation.command == Command::Features) return RunFeatures(report);
    if (const ExitStatus files = CheckFilesBeforeRun(invocation, report); files != ExitStatus::Done) return files;
    if (const ExitStatus opened = backend.Open(invocation, report); opened != ExitStatus::Done) return opened;

    OutputFile traceFile;
    std::ostream* traceStream = nullptr;
    if (invocation.traceFile == "-") {
        traceStream = &err;
    } else if (!invocation.traceFile.empty()) {
        if (const std::string why = traceFile.Open(invocation.traceFile); !why.empty()) {
            return report.Fail(ExitStatus::Usage, "cannot write the trace file " + invocation.traceFile + ": " + why);
        }
        traceStream = &traceFile;
    }
    // The run is one action: a device that timed out is sent nothing more
    // until it ends. The trace sits above, so it shows what was skipped.
    platform::SilentPathChannel silent(backend.Channel());
    std::optional<platform::TracingChannel> tracing;
    if (traceStream != nullptr) tracing.emplace(silent, *traceStream);
    platform::CommandChannel& traced = tracing ? static_cast<platform::CommandChannel&>(*tracing) : silent;
    std::optional<platform::TracingChannel> verbose;
    if (invocation.verbose) verbose.emplace(traced, err, platform::TraceDetail::SentAndRead);
    FailureWatch watch(verbose ? static_cast<platform::CommandChannel&>(*verbose) : traced);
    platform::ScopedBackend installed(watch, backend.System());

    if (!platform::System().IsProcessElevated()) report.Warn("missing_rights", backend.MissingRightsAdvice());
    if (const ExitStatus locked = backend.LockRun(report); locked != ExitStatus::Done) return locked;
    DeviceTable devices;
    // `list` shows every device; a command on one device probes only the
    // devices its name may mean.
    backend.Discover(devices, invocation.command == Command::List ? std::nullopt : invocation.device, report);
    watch.KnowDevices(devices.InstanceIds());
    const ExitStatus status = RunCommand(devices, invocation, report, watch);
    devices.LeaveVendorMode();
    watch.EndAction();
    const ExitStatus saved = backend.SaveState(report);
    return status != ExitStatus::Done ? status : saved;
}

}  // namespace

int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err, ToolBackend& backend) {
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv, out, err);
    if (!parsed.invocation) return parsed.exitCode;
    Report report(parsed.invocation->json, out, err);
    if (parsed.invocation->quiet) report.Quiet();
    report.Document()["command"] = CommandName(parsed.invocation->command);
    const ExitStatus status = Run(*parsed.invocation, report, backend, err);
    backend.UnlockRun();  // after the run's last command, whichever way it ended
    return report.Finish(status);
}

}  // namespace qx::cli


#include "cli/tool_run.h"

#include <optional>
#include <ostream>

#include "cli/output/command_failure.h"
#include "cli/commands/commands.h"
#include "cli/files/file_checks.h"
#include "cli/files/no_follow_file.h"
#include "platform/backend.h"
#include "cli/files/protection_record.h"
#include "cli/output/stretch_output.h"
#include "platform/silent_path_channel.h"
#include "platform/stop_requests.h"
#include "platform/stopping_channel.h"
#include "platform/tracing_channel.h"
#include "transport/vendor_mode_ledger.h"

namespace qx::cli {
namespace {

// The trace goes through a buffer of its own in `held`, so that its failures
// are the trace's: `errorTrace` for a trace to "-", on standard error.
ExitStatus Run(Invocation invocation, Report& report, ToolBackend& backend, std::ostream& err, OutputFile& traceFile,
               StretchOutput& held, StretchOutput::Buffer& errorTrace, StretchOutput::Buffer*& traceBuffer) {
    if (invocation.command == Command::Features) return RunFeatures(report);
    if (const ExitStatus files = CheckFilesBeforeRun(invocation, report); files != ExitStatus::Done) return files;
    if (const ExitStatus opened = backend.Open(invocation, report); opened != ExitStatus::Done) return opened;
    // Where no port can be reset, a run that asks for the reset is refused
    // before anything is sent.
    if ((invocation.command == Command::Reconnect || invocation.reconnect) && backend.Ports() == nullptr) {
        return RefuseReconnectHere(invocation.simulate, report);
    }

    std::optional<std::ostream> traceStream;
    if (invocation.traceFile == "-") {
        traceBuffer = &errorTrace;
    } else if (!invocation.traceFile.empty()) {
        if (const std::string why = traceFile.Open(invocation.traceFile); !why.empty()) {
            return report.Fail(ExitStatus::Usage, "cannot write the trace file " + invocation.traceFile + ": " + why);
        }
        traceBuffer = &held.Through(*traceFile.rdbuf());
    }
    if (traceBuffer != nullptr) traceStream.emplace(traceBuffer);
    // The run is one action: a device that timed out twice in a row is sent
    // nothing more until it ends, nor is anything sent once the run is asked
    // to stop, outside a stretch that must finish. The trace sits above, so
    // it shows what was skipped and what was held back.
    platform::StoppingChannel stopping(backend.Channel());
    platform::SilentPathChannel silent(stopping);
    std::optional<platform::TracingChannel> tracing;
    // Durations come from the backend's clock: a simulated machine's is
    // virtual, so its traces stay the same from run to run.
    platform::MonotonicClock& clock = backend.Clock();
    if (traceStream) {
        tracing.emplace(silent, *traceStream, platform::TraceDetail::Sent,
                        invocation.traceDurations ? &clock : nullptr);
    }
    platform::CommandChannel& traced = tracing ? static_cast<platform::CommandChannel&>(*tracing) : silent;
    std::optional<platform::TracingChannel> verbose;
    if (invocation.verbose) verbose.emplace(traced, err, platform::TraceDetail::SentAndRead, &clock);
    FailureWatch watch(verbose ? static_cast<platform::CommandChannel&>(*verbose) : traced);
    transport::VendorModeLedger vendorMode(watch);
    platform::ScopedBackend installed(vendorMode, backend.System());

    if (!platform::System().IsProcessElevated()) {
        report.Warn("missing_rights", backend.MissingRightsAdvice());
    } else if (!invocation.simulate) {
        // Before any other user could make it (Windows only; elsewhere nothing).
        MakeSystemRecordFolder(invocation.recordDirectory);
    }
    if (const ExitStatus locked = backend.LockRun(report); locked != ExitStatus::Done) return locked;
    if (const ExitStatus named = backend.ResolveDevice(invocation.device, report); named != ExitStatus::Done) {
        return named;
    }
    DeviceTable devices;
    // `list` shows every device; a command on one device probes only the
    // devices its name may mean. A port reset looks at every unit of the
    // bridge, so it needs the whole list. Discovery opens no block device:
    // a write or a reset asks the kernel whether something holds the chosen
    // bridge's own, once it is chosen.
    const bool resets = invocation.command == Command::Reconnect || invocation.reconnect;
    const bool wholeList = invocation.command == Command::List || resets;
    backend.Discover(devices, wholeList ? std::nullopt : invocation.device, report);
    watch.KnowDevices(devices.InstanceIds());
    const ExitStatus status = RunCommand(devices, invocation, report, watch, backend.Ports());
    {
        // Every device the run put into vendor mode gets its exit, listed or
        // not, read-only command or not, and also after a stop: the exit
        // undoes what discovery did. The command itself may be stopped like
        // any other (a bridge in vendor mode is no reason to write on).
        const platform::Stretch leaving(platform::StretchStart::Always);
        vendorMode.LeaveAll();
    }
    watch.EndAction();
    const ExitStatus saved = backend.SaveState(report);
    return status != ExitStatus::Done ? status : saved;
}

// What an interrupted run says last; its exit status is 128 + the signal.
ExitStatus ReportInterrupted(int signal, Report& report) {
    const std::string name = platform::StopSignalName(signal);
    report.Fail(ErrorKind::Interrupted,
                "interrupted by " + name + ": " +
                    (platform::StopCameInStretch()
                         ? "the device work under way, which must not be cut short (a flash release, a page write, "
                           "vendor mode), was finished first (the lines above say how it ended), and nothing after it "
                           "was sent"
                         : "nothing was sent to a device after it came (the lines above say what was done before)"));
    report.Document()["signal"] = name;
    return static_cast<ExitStatus>(128 + signal);
}

}  // namespace

int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err, ToolBackend& backend) {
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv, out, err);
    if (!parsed.invocation) return parsed.exitCode;
    // The trace file outlives what is kept for it; the kept output outlives
    // the streams through it, and writes out whatever they still keep.
    OutputFile traceFile;
    StretchOutput held;
    std::ostream heldOut(&held.Through(*out.rdbuf()));
    std::ostream heldErr(&held.Through(*err.rdbuf()));
    Report report(parsed.invocation->json, heldOut, heldErr);
    if (parsed.invocation->quiet) report.Quiet();
    report.Document()["command"] = CommandName(parsed.invocation->command);
    Invocation invocation = *parsed.invocation;
    invocation.recordDirectory = RecordDirectory(invocation.simulate);
    StretchOutput::Buffer* traceBuffer = nullptr;
    ExitStatus status =
        Run(invocation, report, backend, heldErr, traceFile, held, held.Through(*err.rdbuf()), traceBuffer);
    backend.UnlockRun();  // after the run's last command, whichever way it ended
    if (const int signal = platform::StopSignal(); signal != 0) status = ReportInterrupted(signal, report);
    int code = report.Finish(status);
    held.Release();
    // As an output that could not be written: told once the device work is over.
    if (traceBuffer != nullptr && !traceBuffer->Problem().empty()) {
        err << "qxbridge: the trace could not be written: " << traceBuffer->Problem() << std::endl;
        code = StatusAfterOutputError(code);
    }
    return code;
}

}  // namespace qx::cli


/*
 * Decides what a run talks to: the real machine, a simulated PC, or a simulated Linux machine
 * reached through the same channel and discovery code as a real one. Open makes that choice and
 * must come first, because the other methods use the parts it builds. ResolveDevice settles the
 * name that Discover is then given. A simulated run can carry its bridges' state from run to run
 * in a file: Open reads it under a lock, SaveState writes it back, and UnlockRun gives the lock
 * up, so saving belongs before unlocking.
 */
#include "cli/tool_backend.h"

#include <filesystem>
#include <system_error>

#include "cli/files/bounded_input.h"
#include "cli/files/file_output.h"
#include "cli/files/no_follow_file.h"
#include "cli/output/printable_text.h"
#include "cli/files/state_lock.h"
#include "platform/backend.h"
#include "platform/stop_requests.h"
#include "platform/utf8_path.h"

#include "sim/bridge_state.h"
#include "sim/demo_pc.h"
#include "sim/scenario.h"
#include "sim/sim_pc.h"

#ifdef _WIN32
#include "platform/win32/run_mutex.h"
#include "platform/win32/win32_channel.h"
#include "platform/win32/win32_system.h"
#elif defined(__linux__)
#include "cli/linux/linux_devices.h"
#include "cli/linux/usb_port_reset.h"
#include "discovery/linux/device_path.h"
#include "sim/linux/linux_desk.h"
#include "discovery/linux/run_lock.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/sg_channel.h"
#endif

namespace qx::cli {

#ifdef __linux__
namespace {

// A Linux machine's USB ports: sysfs says which device hangs on a port, the
// reset goes to its usbfs node, and discovery runs again as the run's did.
class LinuxPorts final : public PortSystem {
public:
    // Keeps references only, so the backend, its roots and its calls must outlive this object.
    LinuxPorts(ToolBackend& backend, const discovery::sysfs::LinuxRoots& roots,
               platform::linux_sg::SgDeviceCalls& calls)
        : backend_(backend), roots_(roots), calls_(calls) {}
    std::optional<UsbPortDevice> DeviceOn(const std::string& port) override {
        const std::optional<UsbDeviceState> state = ReadUsbDevice(roots_, port);
        if (!state) return std::nullopt;
        return UsbPortDevice{state->port,        state->vendorId, state->productId, state->serial,
                             state->descriptors, state->speed,    state->node};
    }
    // The cli:: is needed here and in ExclusiveHolds: inside the class the bare name would find
    // the member itself.
    std::vector<std::string> BlockDevicesOn(const std::string& port) override { return cli::BlockDevicesOn(roots_, port); }
    std::vector<std::string> ExclusiveHolds(const std::vector<ExclusiveOpenAsk>& asks) override {
        return cli::ExclusiveHolds(asks, calls_);
    }
    std::string ResetPort(const UsbPortDevice& device) override {
        const std::optional<UsbDeviceState> state = ReadUsbDevice(roots_, device.port);
        // The node is read again just before the reset: the address it names
        // must still be the bridge's.
        if (!state || state->node != device.node) return "the bridge left port " + device.port;
        // Resets by the state just read, not by the caller's older copy. An empty answer means the
        // system took the reset.
        return ResetUsbPort(*state, calls_);
    }
    void Rediscover(DeviceTable& devices, Report& report) override {
        // No device name is passed on, because the bridge may return under another name than the
        // one the run was given.
        backend_.Discover(devices, std::nullopt, report);
    }
    bool Pause(std::uint32_t milliseconds) override {
        // In slices, so that Ctrl-C ends the wait at once.
        constexpr std::uint32_t Slice = 50;
        // The last slice is cut to what remains: 120 ms sleeps 50, 50 and 20. The signal is
        // checked before each slice and once more after the last, so a stop during the final sleep
        // also gives false.
        for (std::uint32_t slept = 0; slept < milliseconds; slept += Slice) {
            if (platform::StopSignal() != 0) return false;
            platform::System().SleepFor(std::min(Slice, milliseconds - slept));
        }
        return platform::StopSignal() == 0;
    }

private:
    ToolBackend& backend_;
    const discovery::sysfs::LinuxRoots& roots_;
    platform::linux_sg::SgDeviceCalls& calls_;
};

}  // namespace
#endif

// What the backend owns for one run. Members are destroyed in reverse order of declaration, and
// that order matters: on Linux the ports and the channel go before the desk whose calls they use,
// and the desk goes before the simulated PC it was made from. Keep a new member below whatever it
// refers to.
struct ToolBackend::Parts {
    // Null on a real machine; the methods below test this to tell a simulated run from a real one.
    std::unique_ptr<sim::SimPc> simulated;
    // Empty when the run keeps no state, which makes both loading and saving do nothing.
    std::string stateFile;
    std::unique_ptr<StateLock> stateLock;  // held from the state's read to its save
    bool saveState = true;  // a dry run reads the state and leaves it as it was
#ifdef _WIN32
    WindowsMachine machine;
    std::unique_ptr<platform::win32::RunMutex> mutex;
    platform::win32::Win32Channel realChannel;
    platform::win32::Win32System realSystem;
#elif defined(__linux__)
    // For a simulated Linux machine Open replaces this with the desk's roots and calls, so later
    // code need not tell the two apart.
    LinuxMachine machine;
    std::unique_ptr<sim::LinuxDesk> desk;  // a simulated Linux machine, reached as a real one is
    std::unique_ptr<discovery::sysfs::RunLock> lock;
    std::unique_ptr<platform::linux_sg::SgChannel> realChannel;
    platform::linux_sg::LinuxSystem realSystem;
    // Made at the first call of Ports and kept, so the pointer handed out stays valid as long as
    // the backend.
    std::unique_ptr<LinuxPorts> ports;
#endif
};

ToolBackend::ToolBackend() : parts_(std::make_unique<Parts>()) {}
#ifdef __linux__
// The calls are held by pointer, so whoever passes the machine must keep them alive while the
// backend uses them.
ToolBackend::ToolBackend(LinuxMachine machine) : parts_(std::make_unique<Parts>()) {
    parts_->machine = std::move(machine);
}
#elif defined(_WIN32)
ToolBackend::ToolBackend(WindowsMachine machine) : parts_(std::make_unique<Parts>()) { parts_->machine = machine; }
#endif
// Defined here because unique_ptr can delete Parts only where its definition is known.
ToolBackend::~ToolBackend() = default;

// Builds the parts in the order they depend on each other: scenario text, simulated PC, Linux
// desk, channel, saved state. A failure returns at once, and the parts made until then stay until
// the backend is destroyed.
ExitStatus ToolBackend::Open(const Invocation& invocation, Report& report) {
    if (invocation.simulate) {
        std::string scenario = sim::DemoScenarioJson();
        // The desk's name is compared before the argument is taken as a file, so this exact text
        // never opens a file of that name.
        if (invocation.scenarioFile == LinuxDeskName) {
#ifdef __linux__
            scenario = sim::LinuxDeskScenarioJson();
#else
            return report.Fail(ErrorKind::BadScenario, "the simulated Linux desk runs only on Linux");
#endif
        } else if (!invocation.scenarioFile.empty()) {
            const BoundedText read = ReadBoundedFile(invocation.scenarioFile);
            // The syntax is checked only when the read went well. What the JSON says is checked
            // later by ParseScenario, which throws, so a bad scenario file can fail at three
            // points with the same opening words.
            std::string problem = read.problem.empty() ? JsonSyntaxProblem(read.text) : read.problem;
            if (!problem.empty()) {
                return report.Fail(ErrorKind::BadScenario,
                                   "bad scenario: " + EchoedArgument(invocation.scenarioFile) + ": " + problem);
            }
            scenario = read.text;
        }
        try {
            parts_->simulated = std::make_unique<sim::SimPc>(sim::ParseScenario(scenario));
        } catch (const sim::ScenarioError& error) {
            const std::string where = invocation.scenarioFile.empty() ? "" : EchoedArgument(invocation.scenarioFile) + ": ";
            return report.Fail(ErrorKind::BadScenario, "bad scenario: " + where + PrintableText(error.what()));
        }
        parts_->stateFile = invocation.stateFile;
        parts_->saveState = !invocation.dryRun;
        // The scenario decides this, not the name on the command line, so a scenario file can ask
        // for a Linux machine too.
        if (parts_->simulated->GetScenario().linuxMachine) {
#ifdef __linux__
            try {
                parts_->desk = std::make_unique<sim::LinuxDesk>(*parts_->simulated);
            } catch (const std::exception& failure) {
                return report.Fail(ErrorKind::BadScenario,
                                   "the simulated Linux machine could not be made: " + PrintableText(failure.what()));
            }
            // Must be set before OpenLinuxChannel, which takes its calls and its sysfs root from
            // `machine`.
            parts_->machine = LinuxMachine{parts_->desk->Roots(), &parts_->desk->Calls()};
            OpenLinuxChannel(report);
#else
            return report.Fail(ErrorKind::BadScenario, "a scenario of a Linux machine runs only on Linux");
#endif
        }
        // Comes last, because reading the state changes the simulated PC built above.
        return LoadState(report);
    }
#ifdef _WIN32
    return ExitStatus::Done;
#elif defined(__linux__)
    OpenLinuxChannel(report);
    return ExitStatus::Done;
#else
    return report.Fail(ExitStatus::Usage,
                       "real devices are reached only on Windows and Linux; "
                       "--simulate[=FILE] runs on a simulated PC");
#endif
}

#ifdef __linux__
void ToolBackend::OpenLinuxChannel(Report& report) {
    parts_->realChannel = std::make_unique<platform::linux_sg::SgChannel>(
        *parts_->machine.calls, parts_->machine.roots.sys,
        [&report](const std::string& problem) { report.Warn("device_access", problem); });
}

// True for a real Linux machine and for the simulated desk. The channel, name resolution,
// discovery and ports go by this. System, Clock and LockRun go by `simulated` alone, so the desk
// uses the simulated PC's system and clock and takes no run lock.
bool ToolBackend::OnLinuxMachine() const { return !parts_->simulated || parts_->desk; }
#endif

// Only a state file that does not exist yet means a first run, where the
// bridges start as the scenario says. One that exists but cannot be read or
// parsed is an error: taking it as absent would overwrite it at the end.
ExitStatus ToolBackend::LoadState(Report& report) {
    if (parts_->stateFile.empty()) return ExitStatus::Done;
    // Refused before the run rather than at its end, where the save would refuse it.
    if (IsLink(parts_->stateFile)) {
        return report.Fail(ErrorKind::BadStateFile, "cannot use the state file " + EchoedArgument(parts_->stateFile) + ": " + LinkRefusal);
    }
    // A state that could not be saved at the end would leave the bridges'
    // changes unrecorded after they were made, so its folder is tried first.
    // A run that saves holds the lock from here; a dry run only reads, and
    // a save replaces the file in one step, so it never reads half of one.
    if (parts_->saveState) {
        if (const auto problem = CheckFileCanBeWritten(parts_->stateFile)) {
            return report.Fail(ErrorKind::BadStateFile, "the state file cannot be saved: " + PrintableText(*problem));
        }
        constexpr int StateLockWaitSeconds = 30;
        parts_->stateLock = std::make_unique<StateLock>(parts_->stateFile, StateLockWaitSeconds,
                                                        [&report](const std::string& what) { report.WarnOfWait("state_wait", what); });
        // Without the lock the state is not even read, since another run may be about to replace
        // it.
        if (const std::string& refusal = parts_->stateLock->Refusal(); !refusal.empty()) {
            return report.Fail(ErrorKind::StateBusy, refusal);
        }
    }
    // Read only once the lock is held: of two saving runs on the same file, the second then starts
    // from what the first one saved.
    const ExitStatus read = ReadState(report);
    // A state refused is never saved over, so a lock file made for it would
    // only be left behind.
    if (read != ExitStatus::Done && parts_->stateLock) parts_->stateLock->ReleaseAndRemoveOwnFile();
    return read;
}

ExitStatus ToolBackend::ReadState(Report& report) {
    std::error_code error;
    const auto found = std::filesystem::status(platform::Utf8Path(parts_->stateFile), error);
    // Asked before `error` is looked at, because a missing file can set the error code as well,
    // and a first run would then be refused.
    if (found.type() == std::filesystem::file_type::not_found) return ExitStatus::Done;
    const std::string cannotRead = "cannot read the state file " + parts_->stateFile;
    // It is replaced at the end of the run, which only a regular file may be.
    if (error || !std::filesystem::is_regular_file(found)) return report.Fail(ErrorKind::BadStateFile, cannotRead);
    const BoundedText read = ReadBoundedFile(parts_->stateFile);
    const std::string problem = read.problem.empty() ? JsonSyntaxProblem(read.text) : read.problem;
    if (!problem.empty()) {
        return report.Fail(ErrorKind::BadStateFile, "bad state file " + EchoedArgument(parts_->stateFile) + ": " + problem);
    }
    try {
        // Laid over the bridges that the scenario has already set up, so the simulated PC must
        // exist by now.
        sim::ImportBridgeState(*parts_->simulated, read.text);
    } catch (const sim::ScenarioError& failure) {
        return report.Fail(ErrorKind::BadStateFile,
                           "bad state file " + EchoedArgument(parts_->stateFile) + ": " + PrintableText(failure.what()));
    }
    return ExitStatus::Done;
}

// Written beside the target and moved over it in one step, so an interrupted
// run never leaves a half-written or missing state behind.
ExitStatus ToolBackend::SaveState(Report& report) {
    // A real machine and a dry run have nothing to save, and for them this counts as success.
    if (parts_->stateFile.empty() || !parts_->simulated || !parts_->saveState) return ExitStatus::Done;
    if (const auto problem = WriteFileWhole(parts_->stateFile, sim::ExportBridgeState(*parts_->simulated), true)) {
        return report.Fail(ErrorKind::BadStateFile, "the state file was not saved: " + *problem);
    }
    return ExitStatus::Done;
}

platform::CommandChannel& ToolBackend::Channel() {
#ifdef _WIN32
    if (!parts_->simulated) return parts_->realChannel;
#elif defined(__linux__)
    // The desk takes this way as well: its commands pass through the sg channel and reach the
    // simulation by the desk's calls. Open must have succeeded, because realChannel is null until
    // then.
    if (OnLinuxMachine()) return *parts_->realChannel;
#endif
    return *parts_->simulated;
}

platform::WindowsSystem& ToolBackend::System() {
#if defined(_WIN32) || defined(__linux__)
    if (!parts_->simulated) return parts_->realSystem;
#endif
    return *parts_->simulated;
}

platform::MonotonicClock& ToolBackend::Clock() {
    // Static, so the reference returned stays valid after the backend is gone. Simulated runs take
    // the simulated PC's time instead.
    static platform::SteadyClock steady;
    if (!parts_->simulated) return steady;
    return *parts_->simulated;
}

// Takes the lock that keeps two programs from using the real bridges at once, and holds it in
// `parts_` until UnlockRun. A simulated run touches no real bridge and returns Done without it.
ExitStatus ToolBackend::LockRun([[maybe_unused]] Report& report) {
#ifdef _WIN32
    if (!parts_->simulated) {
        parts_->mutex = std::make_unique<platform::win32::RunMutex>(parts_->machine.mutexWaitMs);
        const platform::win32::RunMutex& mutex = *parts_->mutex;
        // The outcomes are told apart in order: taken for the whole wait, stopped by the user, or
        // impossible to take. Each ends the run before a command is sent.
        if (mutex.Busy()) {
            return report.Fail(ExitStatus::DeviceFailed,
                               "the window or another qxbridge is using the bridges (the named mutex " + mutex.Name() +
                                   " stayed taken for " + std::to_string(parts_->machine.mutexWaitMs / 1000) +
                                   " seconds)");
        }
        // Asked before Unavailable, so a wait ended by a stop is reported as a stop and not as
        // missing rights.
        if (platform::StopSignal() != 0) {
            return report.Fail(ExitStatus::DeviceFailed, "stopped while waiting for the named mutex; nothing was sent");
        }
        // Unguarded, the run could talk to a bridge while the window or a
        // program in another session does: nothing is sent.
        if (mutex.Unavailable()) {
            return report.Fail(ExitStatus::DeviceFailed,
                               "cannot take the named mutex " + mutex.Name() +
                                   " under which the window and the tool take turns on the bridges: " +
                                   parts_->realChannel.ErrorText(mutex.Error()) +
                                   "; nothing was sent (run qxbridge as administrator)");
        }
        // Only a warning: the mutex is held by now and the run goes on, but a bridge may not be in
        // its usual state.
        for (const std::string& name : mutex.Abandoned()) {
            report.Warn("mutex_abandoned",
                        "the named mutex " + name +
                            " was left by a program that ended while using the bridges: a bridge may still be in "
                            "vendor mode or have its flash released");
        }
    }
#elif defined(__linux__)
    if (!parts_->simulated) {
        parts_->lock = std::make_unique<discovery::sysfs::RunLock>(
            parts_->machine.roots.lockDirectory, parts_->machine.roots.lockWait,
            [&report](const std::string& what) { report.Warn("run_lock", what); });
        // A refusal is passed on in the lock's own words; an empty one means the lock is held.
        if (!parts_->lock->Refusal().empty()) return report.Fail(ExitStatus::DeviceFailed, parts_->lock->Refusal());
    }
#endif
    return ExitStatus::Done;
}

void ToolBackend::UnlockRun() {
    // Ends the protection of the state file, so SaveState must have run before this. Resetting a
    // pointer that was never set does nothing, so the call suits any kind of run.
    parts_->stateLock.reset();
#ifdef _WIN32
    parts_->mutex.reset();
#elif defined(__linux__)
    parts_->lock.reset();
#endif
}

ExitStatus ToolBackend::ResolveDevice([[maybe_unused]] std::optional<std::string>& device,
                                      [[maybe_unused]] Report& report) {
#ifdef __linux__
    // `device` is both input and output: on success it holds the resolved name, and on failure it
    // keeps what the user typed. With no name given, or off a Linux machine, it is left alone.
    if (OnLinuxMachine() && device) {
        const discovery::sysfs::ResolvedDeviceName resolved =
            discovery::sysfs::ResolveDeviceName(*device, parts_->machine.roots, *parts_->machine.calls);
        if (resolved.problem) {
            return report.Fail(ExitStatus::NoDevice, "no device \"" + EchoedArgument(*device) +
                                                         "\": " + PrintableText(*resolved.problem));
        }
        device = resolved.name;
    }
#endif
    return ExitStatus::Done;
}

void ToolBackend::Discover(DeviceTable& devices, const std::optional<std::string>& device, Report& report) {
#ifdef __linux__
    if (OnLinuxMachine()) {
        DiscoverLinuxDevices(
            devices, parts_->machine.roots, NeedsWholeList(device) ? std::nullopt : device,
            [&report](const std::string& what) { report.Warn("discovery", PrintableText(what)); }, *parts_->realChannel);
        return;
    }
#endif
    // From here on it is Windows or a simulated PC without a desk. DiscoverFor returns the passes
    // that could not run, and each becomes a warning, so a short list is not taken for a complete
    // one.
    for (const std::string& pass : devices.DiscoverFor(device)) {
        report.Warn("pass_not_run", "the " + pass + " pass of discovery could not run: the system gave no list of " + pass +
                    " devices" + (pass == "disk" ? ", so no device is listed" : "; its devices are missing"));
    }
    for (const std::string& volume : devices.UnplacedVolumes()) {
        report.Warn("volume_unplaced", PrintableText(volume) +
                                           " lies on no disk the system names: any device listed may hold it");
    }
    for (int index = 0; index < devices.Count(); ++index) {
        const std::string letters = discovery::FieldLetters(devices.Entry(index).UnknownPortLetters);
        // One warning for each letter: "EF" gives one for E: and one for F:.
        for (char letter : letters) {
            report.Warn("port_unknown", std::string("drive ") + letter + ": lies on no port the bridge at " +
                                            PrintableText(devices.Entry(index).DevicePath) +
                                            " names (its drive answers for neither, or no port is reported): its "
                                            "port is unknown");
        }
    }
}

PortSystem* ToolBackend::Ports() {
#ifdef __linux__
    if (OnLinuxMachine()) {
        // Binds the calls that `machine` points to at this moment, so the first call must come
        // after Open, which may put the desk's calls there.
        if (!parts_->ports) parts_->ports = std::make_unique<LinuxPorts>(*this, parts_->machine.roots, *parts_->machine.calls);
        return parts_->ports.get();
    }
#endif
    // Null tells RefuseReconnect that this system resets no port, and InUseBeforeWrite to make no
    // exclusive opens.
    return nullptr;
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

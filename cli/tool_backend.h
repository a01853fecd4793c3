#pragma once
// The backend a run talks to: the simulated PC of a scenario file or the
// built-in demo PC, or the machine's own devices (the Windows API; on Linux
// SG_IO and sysfs).

#include <memory>
#include <optional>
#include <string>

#include "cli/bridge/device_table.h"
#include "cli/output/exit_status.h"
#include "cli/command_line/options.h"
#include "cli/output/report.h"
#include "cli/steps/port_reconnection.h"
#include "platform/command_channel.h"
#include "platform/monotonic_clock.h"
#include "platform/windows_system.h"

#ifdef __linux__
#include "discovery/linux/linux_roots.h"
#include "platform/linux/sg_device_calls.h"
#endif

namespace qx::cli {

// The --simulate FILE that names the built-in Linux desk instead of a file
// (a file of that name is given as ./linux).
inline constexpr const char* LinuxDeskName = "linux";

class ToolBackend {
public:
    ToolBackend();
#ifdef __linux__
    // The Linux machine a run reaches without --simulate: where its trees
    // are and the kernel's calls. Tests give recorded trees and simulated
    // devices; the tool the system's own.
    struct LinuxMachine {
        discovery::sysfs::LinuxRoots roots;
        platform::linux_sg::SgDeviceCalls* calls = &platform::linux_sg::SystemSgCalls();
    };
    explicit ToolBackend(LinuxMachine machine);
#elif defined(_WIN32)
    // How long a run on the machine's own devices waits for the named mutex
    // that the window (or another run) holds. Tests give a shorter bound.
    struct WindowsMachine {
        unsigned long mutexWaitMs = 30000;
    };
    explicit ToolBackend(WindowsMachine machine);
#endif
    ~ToolBackend();
    ToolBackend(const ToolBackend&) = delete;
    ToolBackend& operator=(const ToolBackend&) = delete;

    // Loads the scenario or opens the real system. Done, or Usage after
    // reporting why nothing can run (a bad scenario; real devices asked for
    // where the tool cannot reach them).
    ExitStatus Open(const Invocation& invocation, Report& report);
    // Writes the simulated bridges' state to the --state file, if one was
    // named. Done, or Usage when the file cannot be written.
    ExitStatus SaveState(Report& report);
    platform::CommandChannel& Channel();
    platform::WindowsSystem& System();
    // What times each command: the system's monotonic clock, or a simulated
    // machine's virtual one.
    platform::MonotonicClock& Clock();
    // Takes the lock that keeps two runs on the machine apart, held until
    // UnlockRun (or the backend's end): Done, or DeviceFailed after reporting
    // why the run must not go on (the lock stayed busy, or its place is not
    // fit). Only the system's own devices have one: on Linux the run lock,
    // on Windows the named mutex the window takes too.
    ExitStatus LockRun(Report& report);
    void UnlockRun();
    // DEVICE as this backend's system names devices: on Linux a path or a
    // node name becomes the device's own node (device_path.h), from stat and
    // sysfs alone; elsewhere it stays as given. Done, or NoDevice after
    // reporting a path that leads to no SCSI device.
    ExitStatus ResolveDevice(std::optional<std::string>& device, Report& report);
    // One discovery run into `devices`, the way this backend's system finds
    // devices: the whole list, or, for a `device` named otherwise than by
    // index (NeedsWholeList), only the devices that name may mean. What a
    // user should know goes to `report` as warnings.
    void Discover(DeviceTable& devices, const std::optional<std::string>& device, Report& report);
    // What resets a bridge's USB port and finds it again: a Linux machine's
    // (the system's own or a simulated one); null elsewhere (Windows, the
    // simulated PC), where no port is reset.
    PortSystem* Ports();
    // What to tell a user whose process lacks the rights that commands need.
    [[nodiscard]] std::string MissingRightsAdvice() const;

private:
    ExitStatus LoadState(Report& report);
    // The state file's bridges, once the file is known to be usable and locked.
    ExitStatus ReadState(Report& report);
#ifdef __linux__
    void OpenLinuxChannel(Report& report);
    // Whether runs reach a Linux machine through sysfs and SG_IO: the
    // system's own, or a simulated one.
    [[nodiscard]] bool OnLinuxMachine() const;
#endif

    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace qx::cli

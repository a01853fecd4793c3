#pragma once
// The tool's signal handling on Linux. SIGINT, SIGTERM, SIGHUP and SIGQUIT
// become stop requests (stop_requests.h): held inside a stretch that must
// finish, acted on before the next command outside one. SIGTSTP (Ctrl-Z)
// suspends the run as it always does, but only once no stretch is under way.
// SIGPIPE is ignored, so that a closed pipe shows as a failed write, reported
// after the device work, and never ends a run in the middle of it.
//
// No command is ever sent twice. Each SG_IO runs with the stop signals held
// (SignalsHeldForCommand), so no signal ends the wait for a command's answer.
// The one left that cannot be held, a stop (SIGSTOP, or SIGTSTP from
// outside) followed by SIGCONT, would make the kernel restart the ioctl and
// send the CDB again; the handlers are installed without SA_RESTART, and
// SIGCONT gets one of its own, so the ioctl returns EINTR instead, which the
// channel reports as a failed command and never repeats.

#include <signal.h>

namespace qx::platform::linux_sg {

// Installs the handlers for the rest of the process.
void HandleStopSignals();

// Holds the stop signals (and SIGTSTP) for its lifetime; they are delivered,
// and noted, when it ends.
class SignalsHeldForCommand {
public:
    SignalsHeldForCommand();
    ~SignalsHeldForCommand();
    SignalsHeldForCommand(const SignalsHeldForCommand&) = delete;
    SignalsHeldForCommand& operator=(const SignalsHeldForCommand&) = delete;

private:
    sigset_t previous_;
};

}  // namespace qx::platform::linux_sg

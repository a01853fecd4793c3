#pragma once
// The tool's signal handling on Linux. SIGINT, SIGTERM, SIGHUP and SIGQUIT
// become stop requests (stop_requests.h): held inside a stretch that must
// finish, acted on before the next command outside one. SIGTSTP (Ctrl-Z)
// suspends the run as it always does, but only once no stretch is under way.
// A signal that was ignored when the tool started (nohup's SIGHUP, the
// SIGINT and SIGQUIT of a background job) stays ignored. SIGPIPE is ignored,
// so that a closed pipe shows as a failed write, reported after the device
// work, and never ends a run in the middle of it.
//
// The handlers are installed with SA_RESTART, so no read or write of the
// tool ever sees EINTR: a Ctrl-Z and `fg`, or a lone SIGCONT, in the middle
// of writing the output or reading a backup from standard input changes
// nothing. The calls that no SA_RESTART restarts (poll, sleeps) are the
// waits that look for stop requests, and look again when a signal cuts them
// short.
//
// No command is ever sent twice. Each SG_IO runs with the stop signals and
// SIGTSTP held (SignalsHeldForCommand), so none of them ends the wait for a
// command's answer, and the last look at whether the run is stopping is
// made once they are held: a request either came before it, and the command
// is not sent, or is delivered after the command's answer. The one signal
// left that cannot be held, a stop (SIGSTOP, or SIGTSTP from outside)
// followed by SIGCONT, would make the kernel restart the ioctl and send the
// CDB again; so for the length of the SG_IO alone SIGCONT has a handler
// without SA_RESTART, and the ioctl returns EINTR instead, which the channel
// reports as a failed command and never repeats.

#include <signal.h>

namespace qx::platform::linux_sg {

// Installs the handlers for the rest of the process.
void HandleStopSignals();

// Holds the stop signals (and SIGTSTP) for its lifetime, and gives SIGCONT
// a handler that makes an interrupted call return EINTR rather than be
// restarted; the signals are delivered, and noted, when it ends.
class SignalsHeldForCommand {
public:
    SignalsHeldForCommand();
    ~SignalsHeldForCommand();
    SignalsHeldForCommand(const SignalsHeldForCommand&) = delete;
    SignalsHeldForCommand& operator=(const SignalsHeldForCommand&) = delete;

private:
    sigset_t previousMask_;
    struct sigaction previousContinue_;
};

}  // namespace qx::platform::linux_sg

#include "platform/linux/stop_signals.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/stop_requests.h"

namespace qx::platform::linux_sg {
namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static_assert(SIGHUP == SignalHangUp && SIGINT == SignalInterrupt && SIGQUIT == SignalQuit &&
              SIGTERM == SignalTerminate && SIGTSTP == SignalTerminalStop);

// A Ctrl-Z that came inside a stretch, waiting for the stretch's end.
std::atomic<bool> suspendHeld{false};

// Said only when standard error takes it at once: a handler that waited on
// a stopped pager would hold the stretch it interrupted.
void Say(const char* text) {
    const int saved = errno;
    pollfd ready{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0) {
        // Nothing to do about a failed write to standard error from a handler.
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    }
    errno = saved;
}

void Suspend() {
    const int saved = errno;
    ::kill(::getpid(), SIGSTOP);
    errno = saved;
}

void OnStopSignal(int signal) {
    switch (NoteStopRequest(signal)) {
        case StopNote::RepeatedInStretch:
            Say("qxbridge: finishing the device work under way, which must not be cut short; the run stops after it\n");
            break;
        case StopNote::First:
        case StopNote::Repeated: break;
    }
}

void OnTerminalStop(int) {
    if (InStretch()) {
        suspendHeld.store(true);
        return;
    }
    Suspend();
}

void SuspendIfHeld() {
    if (suspendHeld.exchange(false)) Suspend();
}

// Only there to make an interrupted SG_IO return EINTR rather than restart.
void OnContinue(int) {}

struct sigaction Action(void (*handler)(int), int flags) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int held : StopSignals) sigaddset(&action.sa_mask, held);
    sigaddset(&action.sa_mask, SIGTSTP);
    action.sa_flags = flags;
    return action;
}

// Installs `handler` unless the signal was ignored when the tool started.
void Install(int signal, void (*handler)(int)) {
    struct sigaction found{};
    if (::sigaction(signal, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) return;
    const struct sigaction action = Action(handler, SA_RESTART);
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

void HandleStopSignals() {
    for (const int signal : StopSignals) Install(signal, OnStopSignal);
    Install(SIGTSTP, OnTerminalStop);
    ::signal(SIGPIPE, SIG_IGN);
    OnStretchesEnded(SuspendIfHeld);
}

SignalsHeldForCommand::SignalsHeldForCommand() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : StopSignals) sigaddset(&held, signal);
    sigaddset(&held, SIGTSTP);
    ::sigprocmask(SIG_BLOCK, &held, &previousMask_);
    // Whatever SIGCONT had (nothing, or ignored at the start) comes back
    // after: continuing is the same either way, only the ioctl's end differs.
    const struct sigaction continueAction = Action(OnContinue, 0);  // no SA_RESTART: see the header
    ::sigaction(SIGCONT, &continueAction, &previousContinue_);
}

SignalsHeldForCommand::~SignalsHeldForCommand() {
    ::sigaction(SIGCONT, &previousContinue_, nullptr);
    ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace qx::platform::linux_sg

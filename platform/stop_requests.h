#pragma once
// Requests from outside to stop a run (a signal on Linux, a console event on
// Windows) and the stretches of a run that must finish once begun: the
// flash's release up to its put-back, a page write up to its read-back, a
// vendor-mode entry up to its exit. A request that comes inside a stretch is
// held: the stretch goes on to its end. Outside every stretch the run sends
// no further command (StoppingChannel), so it ends at once, cleanly.
//
// The system's handler calls NoteStopRequest; it and the queries below touch
// only lock-free atomics, so they are safe in a signal handler.

#include <string>

namespace qx::platform {

// The signals' numbers as Linux gives them; Windows' console events are
// mapped onto them (Ctrl+C: SIGINT, Ctrl+Break: SIGQUIT, the console closing,
// a log-off or a shut-down: SIGHUP), so that an interrupted run exits with
// 128 + the number on both systems.
inline constexpr int SignalHangUp = 1;
inline constexpr int SignalInterrupt = 2;
inline constexpr int SignalQuit = 3;
inline constexpr int SignalTerminate = 15;
inline constexpr int SignalTerminalStop = 20;

// What a handler should tell the user about the request it just noted.
enum class StopNote {
    First,                // the run stops before its next command (after the stretch under way, if any)
    RepeatedInStretch,    // asked again while a stretch is under way: it is being finished
    Repeated,             // asked again outside a stretch: already stopping
};

// Notes a stop asked for with `signal` (its POSIX number: SIGINT for
// Ctrl-C). The first request's signal is kept; later ones only count.
StopNote NoteStopRequest(int signal);

// The signal of the first stop request; 0 while none came.
int StopSignal();
// Whether the first request came while a stretch was under way.
bool StopCameInStretch();
// Whether a stretch is under way now.
bool InStretch();

// Adds `action` to what is done each time the last stretch under way ends,
// in the order added, once each: the Linux backend suspends there a run that
// Ctrl-Z asked to suspend inside the stretch, and the tool writes out the
// output it kept meanwhile. A few actions at most; set before any stretch.
void OnStretchesEnded(void (*action)());

// Whether a stretch begins when a stop is already pending and no stretch is
// under way. UnlessStopping: it does not, and its first command is held back
// like any other, so nothing of it is sent. Always: for the undoing of what
// finished commands did (a vendor-mode exit), which must go all the same.
enum class StretchStart { UnlessStopping, Always };

// Marks a stretch for its lifetime; stretches nest.
class Stretch {
public:
    explicit Stretch(StretchStart start = StretchStart::UnlessStopping);
    ~Stretch();
    Stretch(const Stretch&) = delete;
    Stretch& operator=(const Stretch&) = delete;

private:
    bool begun_;
};

// The usual name of a stop signal: "SIGINT"; "signal N" for others.
std::string StopSignalName(int signal);

}  // namespace qx::platform

#include "platform/win32/console_control.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/stop_requests.h"

namespace qx::platform::win32 {
namespace {

std::atomic<bool> runEnded{false};

// Windows ends the process about five seconds after a closing event; the
// wait stops a little before, so the handler's return is ours.
constexpr DWORD ClosingWaitMs = 4500;
constexpr DWORD PollMs = 50;

int SignalOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT: return SignalInterrupt;
        case CTRL_BREAK_EVENT: return SignalQuit;
        default: return SignalHangUp;  // the console closing, a log-off, a shut-down
    }
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (NoteStopRequest(SignalOf(event)) == StopNote::RepeatedInStretch) {
        std::fputs(
            "qxbridge: finishing the device work under way, which must not be cut short; the run stops after it\n",
            stderr);
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    for (DWORD waited = 0; !runEnded.load() && waited < ClosingWaitMs; waited += PollMs) Sleep(PollMs);
    return TRUE;
}

}  // namespace

void HandleConsoleControl() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

void RunEnded() { runEnded.store(true); }

}  // namespace qx::platform::win32

#include "platform/win32/console_control.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/stop_requests.h"

namespace qx::platform::win32 {
namespace {

// Set once main has its exit status; made before the handler is installed.
HANDLE runEnded = nullptr;
std::atomic<int> runExitStatus{0};

int SignalOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT: return SignalInterrupt;
        case CTRL_BREAK_EVENT: return SignalQuit;
        default: return SignalHangUp;  // the console closing, a shut-down
    }
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    // Only a process in the services' session gets a log-off, and there it
    // tells of some user's log-off, not of this process's end. Handled, so
    // that the default handler does not end the run for it.
    if (event == CTRL_LOGOFF_EVENT) return TRUE;
    if (NoteStopRequest(SignalOf(event)) == StopNote::RepeatedInStretch) {
        std::fputs(
            "qxbridge: finishing the device work under way, which must not be cut short; the run stops after it\n",
            stderr);
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // Returning would let Windows end the process now, in the middle of the
    // run and with a status of its own; main's status ends it instead,
    // whichever thread gets there first.
    if (runEnded != nullptr && WaitForSingleObject(runEnded, INFINITE) == WAIT_OBJECT_0) {
        ExitProcess(static_cast<UINT>(runExitStatus.load()));
    }
    // Without the event, main's own exit ends the process and this thread.
    for (;;) Sleep(INFINITE);
}

}  // namespace

void HandleConsoleControl() {
    runEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void RunEnded(int exitStatus) {
    runExitStatus.store(exitStatus);
    if (runEnded != nullptr) SetEvent(runEnded);
}

}  // namespace qx::platform::win32

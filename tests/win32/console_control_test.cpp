// A closing console: the handler Windows runs for it does not return before
// main has its exit status, and the process ends with that status. The event
// goes through the system's own dispatch (CtrlRoutine, which Windows starts
// on a thread of its own for each console event), in a child process, since
// the event ends the process.

#include "platform/win32/console_control.h"

#include <windows.h>

#include "platform/stop_requests.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qx::platform::win32 {
namespace {

// Starts the system's dispatch of `event`, as Windows does when the console
// sends one; null when the system has none to start.
HANDLE DispatchConsoleEvent(DWORD event) {
    const auto dispatch = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
    if (dispatch == nullptr) return nullptr;
    return CreateThread(nullptr, 0, dispatch, reinterpret_cast<void*>(static_cast<DWORD_PTR>(event)), 0, nullptr);
}

// The child's exit statuses when the handler gives up the wait.
constexpr int ReturnedBeforeMain = 90;
constexpr int NotEndedWithMain = 91;  // or, for the other events, still waiting
constexpr int NoDispatch = 92;

TEST(ConsoleControl, AClosingConsoleWaitsForMainAndEndsWithItsExitStatus) {
    EXPECT_EXIT(
        {
            HandleConsoleControl();
            const HANDLE dispatching = DispatchConsoleEvent(CTRL_CLOSE_EVENT);
            if (dispatching == nullptr) std::_Exit(NoDispatch);
            // Main still at work after Windows' own 5 seconds: the handler
            // is still waiting, whatever Windows would do meanwhile.
            if (WaitForSingleObject(dispatching, 5500) == WAIT_OBJECT_0) std::_Exit(ReturnedBeforeMain);
            RunEnded(129);
            WaitForSingleObject(dispatching, 5000);
            std::_Exit(NotEndedWithMain);
        },
        ::testing::ExitedWithCode(129), "");
}

// The other events return at once: Ctrl+C and Ctrl+Break ask the run to
// stop; a log-off, which reaches only a process in the services' session and
// is some user's there, does not.
TEST(ConsoleControl, OtherEventsReturnAtOnceAndStopTheRunOrNot) {
    const struct {
        const char* name;
        DWORD event;
        int stopSignal;  // 0: no stop asked for
    } cases[] = {
        {"Ctrl+C", CTRL_C_EVENT, SignalInterrupt},
        {"Ctrl+Break", CTRL_BREAK_EVENT, SignalQuit},
        {"a log-off", CTRL_LOGOFF_EVENT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                HandleConsoleControl();
                const HANDLE dispatching = DispatchConsoleEvent(c.event);
                if (dispatching == nullptr) std::_Exit(NoDispatch);
                if (WaitForSingleObject(dispatching, 3000) != WAIT_OBJECT_0) std::_Exit(NotEndedWithMain);
                std::_Exit(StopSignal());
            },
            ::testing::ExitedWithCode(c.stopSignal), "");
    }
}

}  // namespace
}  // namespace qx::platform::win32

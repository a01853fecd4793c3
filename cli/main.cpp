// qxbridge: the command-line tool. It runs one command line on the
// machine's own devices, or on the simulated PC that --simulate names.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/checked_output.h"
#include "cli/tool_run.h"
#ifdef _WIN32
#include "platform/win32/console_control.h"
#include "platform/win32/dll_search.h"
#elif defined(__linux__)
#include "platform/linux/standard_streams.h"
#include "platform/linux/stop_signals.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    qx::platform::win32::LoadDllsFromSystemFolderOnly();
    qx::platform::win32::HandleConsoleControl();
#elif defined(__linux__)
    const bool outputClosed = qx::platform::linux_sg::GuardStandardStreams().output;
    qx::platform::linux_sg::HandleStopSignals();
#endif
    qx::cli::CheckedOutput checked(stdout);
#ifdef __linux__
    if (outputClosed) checked.NoteProblem(std::strerror(EBADF));
#endif
    std::ostream out(&checked);
    qx::cli::ToolBackend backend;
    int code = qx::cli::RunTool(argc, argv, out, std::cerr, backend);
    out.flush();
    // Reported once the device work is over, never in the middle of it; a run
    // that failed already keeps its own status.
    if (!checked.Problem().empty()) {
        std::cerr << "qxbridge: the output could not be written: " << checked.Problem() << std::endl;
        if (code == 0) code = 1;
    }
#ifdef _WIN32
    qx::platform::win32::RunEnded();
#endif
    return code;
}

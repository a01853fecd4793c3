// qxbridge: the command-line tool. It runs one command line on the
// machine's own devices, or on the simulated PC that --simulate names.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/output/checked_output.h"
#include "cli/output/exit_status.h"
#include "cli/tool_run.h"
#ifdef _WIN32
#include "platform/win32/console_control.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/utf8_console.h"
#include "platform/win32/wide_text.h"
#elif defined(__linux__)
#include "platform/linux/standard_streams.h"
#include "platform/linux/stop_signals.h"
#endif

namespace {

// The run with its arguments as UTF-8 text; its exit status.
int RunWithArguments(int argc, const char* const* argv, bool outputClosed) {
    qx::cli::CheckedOutput checked(stdout);
    if (outputClosed) checked.NoteProblem(std::strerror(EBADF));
    std::ostream out(&checked);
    int code = 0;
    {
        // Gone before the end is announced: the state lock and the run's
        // mutex are let go with it.
        qx::cli::ToolBackend backend;
        code = qx::cli::RunTool(argc, argv, out, std::cerr, backend);
    }
    out.flush();
    // Reported once the device work is over, never in the middle of it.
    if (!checked.Problem().empty()) {
        std::cerr << "qxbridge: the output could not be written: " << checked.Problem() << std::endl;
        code = qx::cli::StatusAfterOutputError(code);
    }
    return code;
}

}  // namespace

#ifdef _WIN32
// The wide entry point: the narrow arguments would be in the ANSI code page,
// UTF-8 only where Windows honours the manifest's code page (1903 and later).
int wmain(int argc, wchar_t** wideArgv) {
    qx::platform::win32::LoadDllsFromSystemFolderOnly();
    qx::platform::win32::HandleConsoleControl();
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(qx::platform::win32::Utf8FromWide(wideArgv[i]));
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    int code = 0;
    {
        const qx::platform::win32::Utf8Console console;
        code = RunWithArguments(argc, argv.data(), false);
    }
    qx::platform::win32::RunEnded(code);
    return code;
}
#else
int main(int argc, char** argv) {
    bool outputClosed = false;
#ifdef __linux__
    const qx::platform::linux_sg::ClosedStandardStreams streams = qx::platform::linux_sg::GuardStandardStreams();
    if (!streams.problem.empty()) {
        // Ended before any file is opened: it would take the closed number,
        // and what is meant for the stream would go into it.
        std::fprintf(stderr, "qxbridge: %s\n", streams.problem.c_str());
        return 1;
    }
    outputClosed = streams.output;
    qx::platform::linux_sg::HandleStopSignals();
#endif
    return RunWithArguments(argc, argv, outputClosed);
}
#endif

// qxbridge: the command-line tool. It runs one command line on the
// machine's own devices, or on the simulated PC that --simulate names.

#include <iostream>

#include "cli/tool_run.h"
#ifdef _WIN32
#include "platform/win32/dll_search.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    qx::platform::win32::LoadDllsFromSystemFolderOnly();
#endif
    qx::cli::ToolBackend backend;
    return qx::cli::RunTool(argc, argv, std::cout, std::cerr, backend);
}

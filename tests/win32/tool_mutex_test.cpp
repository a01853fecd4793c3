// The tool holds the named mutex the window takes for its whole run: a run
// that finds it held by another process waits for it, within its bound, and
// then gives up before it sends anything.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "cli/tool_run.h"
#include "discovery/enumeration.h"

namespace qx::cli {
namespace {

std::string HelperPath() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return {};
    std::string helper(path, length);
    return helper.substr(0, helper.find_last_of("\\/") + 1) + "win32_mutex_holder.exe";
}

struct ToolOutcome {
    int code = -1;
    std::string out;
    std::string err;
    std::chrono::milliseconds took{};
};

ToolOutcome ListWithin(unsigned long waitMs) {
    ToolBackend backend(ToolBackend::WindowsMachine{waitMs});
    const char* argv[] = {"qxbridge", "list"};
    std::ostringstream out, err;
    const auto start = std::chrono::steady_clock::now();
    ToolOutcome run;
    run.code = RunTool(2, argv, out, err, backend);
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    run.out = out.str();
    run.err = err.str();
    return run;
}

TEST(ToolMutex, ARunWaitsForTheMutexAnotherProcessHoldsAndGivesUpAfterItsBound) {
    const std::string name = discovery::DiscoveryMutexName;
    HANDLE waiting = CreateEventA(nullptr, TRUE, FALSE, (name + ".waiting").c_str());
    HANDLE acquired = CreateEventA(nullptr, TRUE, FALSE, (name + ".acquired").c_str());
    HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, (name + ".finish").c_str());
    ASSERT_TRUE(waiting && acquired && finish);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);

    const std::string helper = HelperPath();
    std::string commandLine = "\"" + helper + "\" " + name;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(helper.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << "error " << GetLastError();
    ASSERT_EQ(WaitForSingleObject(acquired, 20000), WAIT_OBJECT_0);

    const ToolOutcome refused = ListWithin(1500);
    EXPECT_EQ(refused.code, 1);
    EXPECT_GE(refused.took.count(), 1400);
    EXPECT_NE(refused.err.find("qxbridge: the window or another qxbridge is using the bridges"), std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");

    // Once the other process lets go, the next run takes the mutex at once.
    SetEvent(finish);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
    const ToolOutcome admitted = ListWithin(1500);
    EXPECT_LT(admitted.took.count(), 1400);
    EXPECT_EQ(admitted.err.find("using the bridges"), std::string::npos) << admitted.err;
    // Let go at the run's end: this thread takes it at once.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);

    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (HANDLE handle : {mutex, waiting, acquired, finish}) CloseHandle(handle);
}

}  // namespace
}  // namespace qx::cli

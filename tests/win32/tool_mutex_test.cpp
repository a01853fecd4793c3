// The tool holds the named mutex the window takes for its whole run: a run
// that finds it held by another process waits for it, within its bound, and
// then gives up before it sends anything. The runs name a device no system
// has, so that discovery asks no device of the machine running the test
// (only the devices a name may mean are asked), whether the mutex works or not.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "cli/tool_run.h"
#include "discovery/enumeration.h"
#include "helpers/mutex_holder_process.h"

namespace qx::cli {
namespace {

struct ToolOutcome {
    int code = -1;
    std::string out;
    std::string err;
    std::chrono::milliseconds took{};
};

// A name that fits no device's path, parent instance ID or serial.
constexpr const char* NoSuchDevice = "qx-test-no-such-device";

ToolOutcome StatusWithin(unsigned long waitMs) {
    ToolBackend backend(ToolBackend::WindowsMachine{waitMs});
    const char* argv[] = {"qxbridge", "status", NoSuchDevice};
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
    const testing::win32::Event waiting(name + ".waiting"), acquired(name + ".acquired"), finish(name + ".finish");
    ASSERT_TRUE(waiting.Get() && acquired.Get() && finish.Get());
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);

    PROCESS_INFORMATION process{};
    ASSERT_TRUE(testing::win32::StartMutexHolder(name, process)) << "error " << GetLastError();
    ASSERT_EQ(WaitForSingleObject(acquired.Get(), 20000), WAIT_OBJECT_0);

    const ToolOutcome refused = StatusWithin(1500);
    EXPECT_EQ(refused.code, 1);
    EXPECT_GE(refused.took.count(), 1400) << "waited its bound (less a clock tick)";
    EXPECT_NE(refused.err.find("qxbridge: the window or another qxbridge is using the bridges"), std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");

    // Once the other process lets go, the next run takes the mutex at once:
    // it may not wait at all, and gets as far as finding no such device.
    SetEvent(finish.Get());
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
    const ToolOutcome admitted = StatusWithin(0);
    EXPECT_EQ(admitted.code, 3) << admitted.err;
    EXPECT_EQ(admitted.err.find("using the bridges"), std::string::npos) << admitted.err;
    // Let go at the run's end: this thread takes it at once.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);

    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(mutex);
}

}  // namespace
}  // namespace qx::cli

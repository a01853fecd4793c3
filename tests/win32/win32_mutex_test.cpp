// The named mutex between processes: a helper process takes the same name.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "helpers/mutex_holder_process.h"
#include "platform/win32/win32_system.h"

namespace qx::platform::win32 {
namespace {

using testing::win32::Event;

std::string UniqueMutexName() { return "QxTestMutex." + std::to_string(GetCurrentProcessId()); }

TEST(Win32Mutex, OpenFindsOnlyWhatWasCreated) {
    Win32System system;
    const std::string name = UniqueMutexName() + ".open";
    EXPECT_EQ(system.OpenNamedMutex(name.c_str()), nullptr);
    MutexHandle created = system.CreateNamedMutex(name.c_str());
    ASSERT_NE(created, nullptr);
    MutexHandle opened = system.OpenNamedMutex(name.c_str());
    ASSERT_NE(opened, nullptr);

    // Created not owned: this thread takes it at once, through either handle.
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
    system.ReleaseNamedMutex(opened);
    CloseHandle(opened);
    CloseHandle(created);
}

TEST(Win32Mutex, TwoProcessesSharingTheNameExcludeEachOther) {
    ASSERT_FALSE(testing::win32::MutexHolderPath().empty());
    const std::string name = UniqueMutexName() + ".shared";
    Event waiting(name + ".waiting"), acquired(name + ".acquired"), finish(name + ".finish");
    ASSERT_TRUE(waiting.Get() && acquired.Get() && finish.Get());

    Win32System system;
    MutexHandle mutex = system.CreateNamedMutex(name.c_str());
    ASSERT_NE(mutex, nullptr);
    system.WaitForMutex(mutex);

    PROCESS_INFORMATION process{};
    ASSERT_TRUE(testing::win32::StartMutexHolder(name, process)) << "error " << GetLastError();

    // While this process holds the mutex the helper waits for it.
    ASSERT_EQ(WaitForSingleObject(waiting.Get(), 20000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(acquired.Get(), 500), static_cast<DWORD>(WAIT_TIMEOUT));

    // Released, the helper gets it, and now this process is kept out.
    system.ReleaseNamedMutex(mutex);
    EXPECT_EQ(WaitForSingleObject(acquired.Get(), 20000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex, 500), static_cast<DWORD>(WAIT_TIMEOUT));

    // Once the helper lets go the mutex is this process's again.
    SetEvent(finish.Get());
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
    system.ReleaseNamedMutex(mutex);

    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(mutex);
}

}  // namespace
}  // namespace qx::platform::win32

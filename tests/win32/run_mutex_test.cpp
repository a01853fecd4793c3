// The names the window and the tool take turns under: the global one first,
// then the session's, the global one created for SYSTEM and the
// Administrators only, and a name left by a program that ended holding it
// taken with a warning.

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "cli/tool_run.h"
#include "helpers/mutex_holder_process.h"
#include "platform/bridge_turn.h"
#include "platform/win32/run_mutex.h"

namespace qx::platform::win32 {
namespace {

using testing::win32::Event;

// Another process holding `name` until the object ends (or, abandoning,
// ended with it held once Abandon returns).
class OtherProcessHolding {
public:
    explicit OtherProcessHolding(const std::string& name, bool abandon = false)
        : waiting_(name + ".waiting"), acquired_(name + ".acquired"), finish_(name + ".finish"),
          mutex_(OpenRunMutex(name.c_str())) {
        if (mutex_ == nullptr) mutex_ = CreateRunMutex(name.c_str());
        started_ = mutex_ != nullptr && testing::win32::StartMutexHolder(name, process_, abandon) &&
                   WaitForSingleObject(acquired_.Get(), 20000) == WAIT_OBJECT_0;
    }
    ~OtherProcessHolding() {
        Finish();
        if (process_.hThread != nullptr) CloseHandle(process_.hThread);
        if (process_.hProcess != nullptr) CloseHandle(process_.hProcess);
        if (mutex_ != nullptr) CloseHandle(mutex_);
    }
    [[nodiscard]] bool Started() const { return started_; }
    void Finish() {
        SetEvent(finish_.Get());
        if (process_.hProcess != nullptr) WaitForSingleObject(process_.hProcess, 20000);
    }

private:
    Event waiting_, acquired_, finish_;
    HANDLE mutex_;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// Whether another thread owns `name` now (this thread tries it and gives it back).
bool OwnedElsewhere(const char* name) {
    HANDLE mutex = OpenRunMutex(name);
    if (mutex == nullptr) return false;
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(mutex);
    CloseHandle(mutex);
    return waited == WAIT_TIMEOUT;
}

struct OrderCase {
    const char* heldByOther;
    const char* stoppedAt;
    bool globalTakenMeanwhile;  // by the waiting run
    bool sessionTakenMeanwhile;
};

TEST(RunMutex, TakesTheGlobalNameFirstAndLetsGoOfWhatItTookWhenTheNextStaysBusy) {
    const OrderCase cases[] = {
        // The session's name is only waited for while the global one is held.
        {LocalTurnMutexName, LocalTurnMutexName, true, false},
        // Nothing is taken while the global name is busy.
        {GlobalTurnMutexName, GlobalTurnMutexName, false, false},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.heldByOther);
        OtherProcessHolding other(c.heldByOther);
        ASSERT_TRUE(other.Started()) << "error " << GetLastError();
        auto run = std::async(std::launch::async, [] {
            const RunMutex mutex(1500);
            return std::make_pair(mutex.Busy(), mutex.Name());
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const bool otherName = std::string(c.heldByOther) == GlobalTurnMutexName;
        EXPECT_EQ(OwnedElsewhere(GlobalTurnMutexName), otherName || c.globalTakenMeanwhile);
        EXPECT_EQ(OwnedElsewhere(LocalTurnMutexName), !otherName || c.sessionTakenMeanwhile);
        const auto [busy, name] = run.get();
        EXPECT_TRUE(busy);
        EXPECT_EQ(name, c.stoppedAt);
        // Given up, the run holds nothing: only the other process's name is taken.
        EXPECT_EQ(OwnedElsewhere(GlobalTurnMutexName), otherName);
        EXPECT_EQ(OwnedElsewhere(LocalTurnMutexName), !otherName);
    }
}

TEST(RunMutex, HoldsBothNamesForItsLifetime) {
    {
        const RunMutex mutex(1000);
        ASSERT_TRUE(mutex.Held());
        EXPECT_TRUE(mutex.Abandoned().empty());
        auto seen = std::async(std::launch::async, [] {
            return std::make_pair(OwnedElsewhere(GlobalTurnMutexName), OwnedElsewhere(LocalTurnMutexName));
        }).get();
        EXPECT_TRUE(seen.first);
        EXPECT_TRUE(seen.second);
    }
    EXPECT_FALSE(OwnedElsewhere(GlobalTurnMutexName));
    EXPECT_FALSE(OwnedElsewhere(LocalTurnMutexName));
}

// The DACL's entries, as (allowed, SID in words).
std::vector<std::pair<bool, std::string>> DaclEntries(HANDLE object) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::vector<std::pair<bool, std::string>> entries;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return entries;
    }
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        char* sid = nullptr;
        ConvertSidToStringSidA(&allowed->SidStart, &sid);
        entries.emplace_back(header->AceType == ACCESS_ALLOWED_ACE_TYPE, sid != nullptr ? sid : "?");
        LocalFree(sid);
    }
    LocalFree(descriptor);
    return entries;
}

TEST(RunMutex, TheGlobalNameIsCreatedForSystemAndAdministratorsOnly) {
    const std::string name = "Global\\QxTestRunMutex." + std::to_string(GetCurrentProcessId());
    HANDLE mutex = CreateRunMutex(name.c_str());
    ASSERT_NE(mutex, nullptr) << "error " << GetLastError();
    const std::vector<std::pair<bool, std::string>> expected{{true, "S-1-5-18"}, {true, "S-1-5-32-544"}};
    EXPECT_EQ(DaclEntries(mutex), expected);
    // What the seam and the tool open it with is enough to wait and let go.
    HANDLE opened = OpenRunMutex(name.c_str());
    ASSERT_NE(opened, nullptr) << "error " << GetLastError();
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(opened));
    CloseHandle(opened);
    CloseHandle(mutex);
}

TEST(RunMutex, ANameLeftByAProgramThatEndedHoldingItIsTakenWithAWarning) {
    {
        OtherProcessHolding ended(LocalTurnMutexName, true);
        ASSERT_TRUE(ended.Started()) << "error " << GetLastError();
        ended.Finish();
        const RunMutex mutex(1000);
        EXPECT_TRUE(mutex.Held());
        EXPECT_EQ(mutex.Abandoned(), std::vector<std::string>{LocalTurnMutexName});
    }
    OtherProcessHolding ended(GlobalTurnMutexName, true);
    ASSERT_TRUE(ended.Started()) << "error " << GetLastError();
    ended.Finish();
    cli::ToolBackend backend(cli::ToolBackend::WindowsMachine{1000});
    const char* argv[] = {"qxbridge", "list"};
    std::ostringstream out, err;
    cli::RunTool(2, argv, out, err, backend);
    EXPECT_NE(err.str().find("the named mutex Global\\QXUSBAcess was left by a program that ended while using the "
                             "bridges: a bridge may still be in vendor mode or have its flash released"),
              std::string::npos)
        << err.str();
}

}  // namespace
}  // namespace qx::platform::win32

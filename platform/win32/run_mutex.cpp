/*
 * Takes the two turn mutexes in a fixed order under one shared deadline, trying to open each
 * before creating it. A handle enters held_ only once its wait has granted ownership, so LetGo,
 * called by the destructor and when the constructor gives up, releases just what was taken. The
 * constructor records a failed wait or create in problem_, name_ and error_ instead of throwing.
 */
#include "platform/win32/run_mutex.h"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/bridge_turn.h"
#include "platform/stop_requests.h"

namespace qx::platform::win32 {
namespace {

bool IsGlobalName(const char* name) { return std::strncmp(name, "Global\\", 7) == 0; }

}  // namespace

void* OpenRunMutex(const char* name) { return OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name); }

void* CreateRunMutex(const char* name) {
    if (!IsGlobalName(name)) return CreateMutexA(nullptr, FALSE, name);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(GlobalRunMutexSddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return nullptr;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE mutex = CreateMutexA(&attributes, FALSE, name);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    // LocalFree may change the thread's last error, which callers read after a null return.
    SetLastError(error);
    return mutex;
}

RunMutex::RunMutex(unsigned long waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (const char* name : {GlobalTurnMutexName, LocalTurnMutexName}) {
        HANDLE mutex = OpenRunMutex(name);
        if (mutex == nullptr) mutex = CreateRunMutex(name);
        if (mutex == nullptr) {
            problem_ = Problem::Unavailable;
            error_ = GetLastError();
        } else {
            // In steps, so that Ctrl+C ends the wait: the run has sent nothing yet.
            DWORD waited = WAIT_TIMEOUT;
            while (waited == WAIT_TIMEOUT && StopSignal() == 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                // Unless stopped, a waitMs of 250 waits about 100, 100 and 50 ms, then polls once
                // with 0 and ends; a waitMs of 0 still gets one try.
                waited = WaitForSingleObject(mutex, static_cast<DWORD>(std::clamp<long long>(left.count(), 0, 100)));
                if (left.count() <= 0) break;
            }
            const DWORD error = GetLastError();
            if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
                held_.push_back(mutex);
                // An abandoned wait grants ownership too, so the mutex is held like any other.
                if (waited == WAIT_ABANDONED) abandoned_.emplace_back(name);
                continue;
            }
            CloseHandle(mutex);
            if (waited == WAIT_FAILED) {
                problem_ = Problem::Unavailable;
                error_ = error;
            } else {
                problem_ = StopSignal() != 0 ? Problem::Stopped : Problem::Busy;
            }
        }
        name_ = name;
        LetGo();
        return;
    }
}

RunMutex::~RunMutex() { LetGo(); }

void RunMutex::LetGo() {
    // The reverse of the order taken.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        // Closing a handle does not give up ownership, and only the owning thread can release, so
        // the object must be destroyed on the thread that built it.
        ReleaseMutex(*it);
        CloseHandle(*it);
    }
    held_.clear();
}

}  // namespace qx::platform::win32

#include "platform/win32/run_mutex.h"

#include <windows.h>

#include <algorithm>

#include "platform/stop_requests.h"

namespace qx::platform::win32 {

RunMutex::RunMutex(const char* name, unsigned long waitMs) {
    handle_ = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name);
    if (handle_ == nullptr) handle_ = CreateMutexA(nullptr, FALSE, name);
    if (handle_ == nullptr) return;
    // In steps, so that Ctrl+C ends the wait: the run has sent nothing yet.
    constexpr DWORD StepMs = 100;
    DWORD waited = WAIT_TIMEOUT;
    for (unsigned long spent = 0; waited == WAIT_TIMEOUT && StopSignal() == 0; spent += StepMs) {
        if (spent >= waitMs) break;
        waited = WaitForSingleObject(handle_, std::min<unsigned long>(StepMs, waitMs - spent));
    }
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    busy_ = waited == WAIT_TIMEOUT && StopSignal() == 0;
}

RunMutex::~RunMutex() {
    if (held_) ReleaseMutex(handle_);
    if (handle_ != nullptr) CloseHandle(handle_);
}

}  // namespace qx::platform::win32

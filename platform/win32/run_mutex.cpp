#include "platform/win32/run_mutex.h"

#include <windows.h>

namespace qx::platform::win32 {

RunMutex::RunMutex(const char* name, unsigned long waitMs) {
    handle_ = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name);
    if (handle_ == nullptr) handle_ = CreateMutexA(nullptr, FALSE, name);
    if (handle_ == nullptr) return;
    const DWORD waited = WaitForSingleObject(handle_, waitMs);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    busy_ = waited == WAIT_TIMEOUT;
}

RunMutex::~RunMutex() {
    if (held_) ReleaseMutex(handle_);
    if (handle_ != nullptr) CloseHandle(handle_);
}

}  // namespace qx::platform::win32

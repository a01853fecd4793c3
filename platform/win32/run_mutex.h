#pragma once
// The named mutex held for a whole run of the tool, so that the window and
// the tool take turns on the bridges: the window takes the same mutex around
// its selection, its Run and its disk pass.

namespace qx::platform::win32 {

class RunMutex {
public:
    // Opens or creates the mutex `name` and waits at most `waitMs` for it.
    // One abandoned by a process that ended while holding it is taken.
    RunMutex(const char* name, unsigned long waitMs);
    ~RunMutex();
    RunMutex(const RunMutex&) = delete;
    RunMutex& operator=(const RunMutex&) = delete;

    // Whether this process owns it now; false after the wait ran out, or
    // when the mutex could be neither opened nor created.
    [[nodiscard]] bool Held() const { return held_; }
    // Whether the wait ran out while another process held it (a stop asked
    // for meanwhile ends the wait without it: neither Held nor Busy).
    [[nodiscard]] bool Busy() const { return busy_; }

private:
    void* handle_ = nullptr;
    bool held_ = false;
    bool busy_ = false;
};

}  // namespace qx::platform::win32

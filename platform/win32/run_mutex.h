#pragma once
// The named mutexes under which the window and the tool take turns on the
// bridges (platform/bridge_turn.h names them and their order), created the
// one way both programs use: the tool through RunMutex for its whole run,
// the window through the Windows-system seam, whose create call is this.

#include <cstdint>
#include <string>
#include <vector>

namespace qx::platform::win32 {

// The security the global name is created with: SYSTEM and the
// Administrators only, so that no ordinary program in any session can create
// it first and keep the bridges from everyone.
inline constexpr const wchar_t* GlobalRunMutexSddl = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";

// Opens the existing mutex `name` with only what waiting and releasing need
// (SYNCHRONIZE | MUTEX_MODIFY_STATE); null with the thread's last error when
// it cannot.
void* OpenRunMutex(const char* name);
// Creates the mutex `name`, not owned: a Global\ name with the security
// above, any other with the default. Null with the thread's last error.
void* CreateRunMutex(const char* name);

// Takes the global name, then the local one, and holds them all for
// its lifetime; a name it cannot have lets go of those before it.
class RunMutex {
public:
    // Waits at most `waitMs` in all; a stop asked for meanwhile (Ctrl+C)
    // ends the wait.
    explicit RunMutex(unsigned long waitMs);
    ~RunMutex();
    RunMutex(const RunMutex&) = delete;
    RunMutex& operator=(const RunMutex&) = delete;

    // Whether this process holds every name now.
    [[nodiscard]] bool Held() const { return problem_ == Problem::None; }
    // Whether the wait ran out while another process held `Name()`.
    [[nodiscard]] bool Busy() const { return problem_ == Problem::Busy; }
    // Whether `Name()` could be neither opened nor created (`Error()` says why).
    [[nodiscard]] bool Unavailable() const { return problem_ == Problem::Unavailable; }
    // The name the run stopped at when it does not hold them all.
    [[nodiscard]] const std::string& Name() const { return name_; }
    // The system's error code for an unavailable name.
    [[nodiscard]] std::uint32_t Error() const { return error_; }
    // The names taken from a process that ended while holding them: it may
    // have left a bridge in vendor mode or with its flash released.
    [[nodiscard]] const std::vector<std::string>& Abandoned() const { return abandoned_; }

private:
    enum class Problem { None, Busy, Unavailable, Stopped };
    void LetGo();

    std::vector<void*> held_;
    Problem problem_ = Problem::None;
    std::string name_;
    std::uint32_t error_ = 0;
    std::vector<std::string> abandoned_;
};

}  // namespace qx::platform::win32

#pragma once
// The helper process that takes a named mutex from another process
// (mutex_holder.cpp), and the named events it signals: "<name>.waiting" as it
// starts to wait, "<name>.acquired" once it holds the mutex; it lets go when
// "<name>.finish" is set.

#include <windows.h>

#include <string>

namespace qx::testing::win32 {

// A named event, closed with the object.
class Event {
public:
    explicit Event(const std::string& name) : handle_(CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {}
    ~Event() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    [[nodiscard]] HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// The helper lies beside the test executable; empty when that cannot be told.
inline std::string MutexHolderPath() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return {};
    std::string helper(path, length);
    return helper.substr(0, helper.find_last_of("\\/") + 1) + "win32_mutex_holder.exe";
}

// Starts the helper on the mutex `name`; false (GetLastError tells why) when
// it could not start. `abandon`: it ends without letting go.
inline bool StartMutexHolder(const std::string& name, PROCESS_INFORMATION& process, bool abandon = false) {
    const std::string helper = MutexHolderPath();
    std::string commandLine = "\"" + helper + "\" " + name + (abandon ? " abandon" : "");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    return CreateProcessA(helper.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process) != 0;
}

}  // namespace qx::testing::win32

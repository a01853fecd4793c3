#pragma once
// Two runs on one --state file take turns: each holds a lock from reading
// the state to saving it, so that neither saves over what the other changed.
// The lock is taken on a file of its own beside the state (FILE.lock), since
// the state itself is replaced by a new file at every save.

#include <functional>
#include <string>

namespace qx::cli {

class StateLock {
public:
    // Takes the lock on `stateFile + ".lock"`, waiting while another run
    // holds it, up to `waitSeconds`; `tellWait` hears once, before the wait,
    // what the run waits for. Refusal() says why it was not taken.
    StateLock(const std::string& stateFile, int waitSeconds, const std::function<void(const std::string&)>& tellWait);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

    // Empty when the lock is held; else why not, in words.
    [[nodiscard]] const std::string& Refusal() const { return refusal_; }

    // Lets the lock go, and removes the lock file when this run made it: a
    // run that ends before it used the state leaves nothing behind. A lock
    // file another run has open stays.
    void ReleaseAndRemoveOwnFile();

private:
    void Take(int waitSeconds, const std::function<void(const std::string&)>& tellWait);

    std::string name_;
    std::string refusal_;
    bool created_ = false;  // this run made the lock file
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int file_ = -1;
#endif
};

}  // namespace qx::cli

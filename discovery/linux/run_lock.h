#pragma once
// The lock that keeps two runs of the tool on one Linux machine apart, in
// place of the named mutex of Windows: an exclusive flock on a file in a
// directory of the tool's own, held from the start of discovery until the
// run's last command, so that one run never puts a bridge into vendor mode,
// probes it or writes its page while another run does the same.
//
// The directory belongs to root and nobody else writes in it, so no other
// user can plant a link or a FIFO there, or hold the lock to stall the tool:
// the lock file is opened without following a link and without waiting on a
// FIFO, is made readable by its owner alone (a read-only descriptor is enough
// for flock), and is accepted only as a regular file of the effective user.

#include <chrono>
#include <functional>
#include <string>

namespace qx::discovery::sysfs {

class RunLock {
public:
    using Tell = std::function<void(const std::string&)>;

    // Takes the lock on "qxbridge.lock" in `directory`, making the directory
    // (mode 0755) when it is missing. While another run holds the lock it
    // waits at most `wait`, and `tell` hears once that it waits and for whom.
    //
    // The run goes on unguarded, after `tell` hears why, where the system
    // offers no place for the lock: the directory's parent (/run) is missing,
    // or this process may not make or open the lock (a user other than root,
    // whose run cannot be guarded by root's lock). Anything else stops the
    // run (Refusal): a lock still held after `wait`, a link, a FIFO or a
    // file of another user in the lock's place, a directory that is not
    // root's (or this user's) own or that others may write in.
    RunLock(const std::string& directory, std::chrono::milliseconds wait, const Tell& tell);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    [[nodiscard]] bool Held() const { return fd_ >= 0; }
    // Why the run must not go on, naming the lock file; empty when it may.
    [[nodiscard]] const std::string& Refusal() const { return refusal_; }

private:
    void Take(const std::string& path, std::chrono::milliseconds wait, const Tell& tell);

    int fd_ = -1;
    std::string refusal_;
};

}  // namespace qx::discovery::sysfs

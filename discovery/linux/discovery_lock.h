#pragma once
// The inter-process lock of Linux discovery: an exclusive flock on a lock
// file, in place of the named mutex of Windows. Two runs of the tool never
// discover (and so never put bridges into vendor mode or probe them) at the
// same time.

#include <functional>
#include <string>

namespace qx::discovery::sysfs {

class DiscoveryLock {
public:
    using Tell = std::function<void(const std::string&)>;

    // Opens `path` (creating it, and its directory when that is missing) and
    // takes the lock, waiting without limit while another process holds it;
    // `tell` hears once that it waits, and for whom. Without a lock file (the
    // directory cannot be created, or the file opened) the discovery runs
    // unguarded, as the window runs when it cannot have its mutex, and `tell`
    // hears why; every command still opens its node exclusively.
    DiscoveryLock(const std::string& path, const Tell& tell);
    ~DiscoveryLock();
    DiscoveryLock(const DiscoveryLock&) = delete;
    DiscoveryLock& operator=(const DiscoveryLock&) = delete;

    [[nodiscard]] bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace qx::discovery::sysfs

#include "discovery/linux/discovery_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qx::discovery::sysfs {

DiscoveryLock::DiscoveryLock(const std::string& path, const Tell& tell) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // Read-only is enough for flock, and lets a lock file that root created
    // serve every user. Lock directories are writable by all: a symbolic
    // link planted there is refused rather than followed.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) {
        tell("cannot use the lock file " + path + " (" + std::strerror(errno) +
             "); discovering without it");
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EWOULDBLOCK) tell("waiting for another qxbridge to finish discovery (lock file " + path + ")");
    int result = 0;
    do {
        result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        tell("cannot lock " + path + " (" + std::strerror(errno) + "); discovering without it");
        ::close(fd_);
        fd_ = -1;
    }
}

DiscoveryLock::~DiscoveryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace qx::discovery::sysfs

/*
 * Takes an exclusive flock on a file and keeps it for as long as the object lives. The constructor
 * first settles the directory, then Take opens the file, checks it and polls for the lock. Two
 * fields carry the outcome: an open fd_ means the lock is held, a filled refusal_ means the run
 * must stop, and neither means the run goes on unguarded after tell has said why. So every failure
 * after the open closes the descriptor and sets fd_ back to -1.
 */
#include "discovery/linux/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/stop_requests.h"

namespace qx::discovery::sysfs {
namespace {

constexpr std::chrono::milliseconds PollInterval{50};
constexpr const char* Unguarded = "; running without the lock that keeps two runs of qxbridge apart";

// Reads errno, so it must be called before anything else can change it.
std::string SystemWords() { return std::strerror(errno); }

// Errors that say this process may not have the lock, not that someone
// tampered with its place.
bool LacksRights(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Whole seconds are cut, not rounded: 1500 ms reads "1 s", 999 ms reads "999 ms".
std::string WaitText(std::chrono::milliseconds wait) {
    return wait >= std::chrono::seconds(1) ? std::to_string(wait.count() / 1000) + " s"
                                           : std::to_string(wait.count()) + " ms";
}

// " (PID 1234)" when the holder wrote its process ID into the file.
std::string HolderText(int fd) {
    // Only the leading digits count, so "1234\n" gives 1234. A failed read returns -1, the loop
    // does not run, and the text stays empty.
    char text[24] = {};
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    std::string digits;
    for (ssize_t i = 0; i < length && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) digits += text[i];
    return digits.empty() || digits.size() > 10 ? "" : " (PID " + digits + ")";
}

// Call only with the lock held. Failures are ignored because the PID only serves messages; the
// flock does the guarding.
void WriteOwnPid(int fd) {
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
    }
}

// Empty when `directory` is fit to hold the lock, else why not.
std::string DirectoryProblem(const std::string& directory) {
    // lstat looks at a link itself, so a link to a fit directory is still turned down.
    struct stat found {};
    if (::lstat(directory.c_str(), &found) != 0) return SystemWords();
    if (!S_ISDIR(found.st_mode)) return "it is not a directory";
    if (found.st_uid != 0 && found.st_uid != ::geteuid()) {
        return "it belongs to user " + std::to_string(found.st_uid) + ", not to root";
    }
    if ((found.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "users other than its owner may write in it";
    return "";
}

}  // namespace

RunLock::RunLock(const std::string& directory, std::chrono::milliseconds wait, const Tell& tell) {
    const std::filesystem::path parent = std::filesystem::path(directory).parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(parent, error)) {
        tell("no " + parent.string() + " on this system" + Unguarded);
        return;
    }
    // Making it first and accepting EEXIST leaves no gap between a test and the making when two
    // runs start together. A directory already there keeps its mode and is judged below.
    if (::mkdir(directory.c_str(), 0755) == 0) {
        ::chmod(directory.c_str(), 0755);  // whatever the umask: others read it, only root writes it
    } else if (errno != EEXIST) {
        tell("cannot make the lock directory " + directory + " (" + SystemWords() + ")" + Unguarded);
        return;
    }
    if (const std::string problem = DirectoryProblem(directory); !problem.empty()) {
        refusal_ = "the lock directory " + directory + " is not the tool's own: " + problem +
                   "; remove it (root makes it anew)";
        return;
    }
    Take(directory + "/qxbridge.lock", wait, tell);
}

void RunLock::Take(const std::string& path, std::chrono::milliseconds wait, const Tell& tell) {
    // There is no O_TRUNC, since another run may hold the file and its PID must stay readable.
    // O_CLOEXEC keeps a program started by this run from inheriting the descriptor and holding the
    // lock after the run ends.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        if (LacksRights(errno)) {
            tell("cannot open the lock file " + path + " (" + SystemWords() + ")" + Unguarded);
        } else {
            refusal_ = "cannot use the lock file " + path + ": " +
                       (errno == ELOOP ? std::string("it is a symbolic link") : SystemWords()) + "; remove it";
        }
        return;
    }
    struct stat found {};
    std::string problem;
    // Checks the open descriptor rather than the path, so the file checked is the very one locked
    // below.
    if (::fstat(fd_, &found) != 0) {
        problem = SystemWords();
    } else if (!S_ISREG(found.st_mode)) {
        problem = "it is not a regular file";
    } else if (found.st_uid != ::geteuid()) {
        problem = "it belongs to user " + std::to_string(found.st_uid);
    }
    if (!problem.empty()) {
        refusal_ = "cannot use the lock file " + path + ": " + problem + "; remove it";
        ::close(fd_);
        fd_ = -1;
        return;
    }

    // The steady clock keeps the wait right when the system time is changed. The deadline is
    // tested only after a failed try, so a wait of 0 still tries once.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool told = false;
    // LOCK_NB returns at once, so that the loop can look at stop requests and the deadline between
    // tries.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        if (cause == EINTR) continue;
        if (cause != EWOULDBLOCK) {
            errno = cause;
            tell("cannot lock " + path + " (" + SystemWords() + ")" + Unguarded);
            ::close(fd_);
            fd_ = -1;
            return;
        }
        // A run asked to stop while it waits has sent nothing yet: it ends here.
        if (platform::StopSignal() != 0) {
            refusal_ = "stopped while waiting for the lock file " + path + "; nothing was sent";
            ::close(fd_);
            fd_ = -1;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            refusal_ = "another qxbridge is running" + HolderText(fd_) + ": it still held the lock file " + path +
                       " after " + WaitText(wait) + "; nothing was sent, try again when it has finished";
            ::close(fd_);
            fd_ = -1;
            return;
        }
        if (!told) {
            tell("another qxbridge is running" + HolderText(fd_) + "; waiting up to " + WaitText(wait) +
                 " for it to finish (lock file " + path + ")");
            told = true;
        }
        std::this_thread::sleep_for(PollInterval);
    }
    // Written only once the lock is held; any earlier it would overwrite the holder's PID.
    WriteOwnPid(fd_);
}

RunLock::~RunLock() {
    // The file itself stays: were it removed, a waiting run could lock the old file while a new
    // run locks a fresh one.
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace qx::discovery::sysfs

#include "cli/files/state_lock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "cli/files/no_follow_file.h"
#include "cli/output/printable_text.h"
#include "platform/stop_requests.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/utf8_path.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qx::cli {
namespace {

constexpr auto Poll = std::chrono::milliseconds(50);

}  // namespace

StateLock::StateLock(const std::string& stateFile, int waitSeconds,
                     const std::function<void(const std::string&)>& tellWait)
    : name_(stateFile + ".lock") {
    Take(waitSeconds, tellWait);
}

void StateLock::Take(int waitSeconds, const std::function<void(const std::string&)>& tellWait) {
    const std::string shown = PrintableText(name_);
    const std::string cannot = "cannot lock the state file through " + shown + ": ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    bool told = false;
    const auto tellOnce = [&] {
        if (told) return;
        told = true;
        tellWait("waiting for " + shown + ", held by another qxbridge run (up to " + std::to_string(waitSeconds) +
                 " s)");
    };
#ifdef _WIN32
    const std::wstring path = platform::Utf8Path(name_).wstring();
    HANDLE file = INVALID_HANDLE_VALUE;
    // Made new where there is none, so that the run knows the file is its own.
    while (file == INVALID_HANDLE_VALUE) {
        file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        created_ = file != INVALID_HANDLE_VALUE;
        if (!created_ && GetLastError() == ERROR_FILE_EXISTS) {
            file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            // Removed by the run that held it, between the two opens: made anew.
            if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) continue;
        }
        if (file == INVALID_HANDLE_VALUE) {
            refusal_ = cannot + WindowsErrorWords(GetLastError());
            return;
        }
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(file);
        refusal_ = cannot + NotAFileRefusal;
        return;
    }
    handle_ = file;
    for (;;) {
        OVERLAPPED whole{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) return;
        if (std::chrono::steady_clock::now() >= deadline) break;
        tellOnce();
        std::this_thread::sleep_for(Poll);
    }
#else
    for (;;) {
        // Made new where there is none, so that the run knows the file is its
        // own; never through a link, never a FIFO that would wait for a writer.
        file_ = ::open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        created_ = file_ >= 0;
        if (!created_ && errno == EEXIST) {
            file_ = ::open(name_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            // Removed by the run that held it, between the two opens: made anew.
            if (file_ < 0 && errno == ENOENT) continue;
        }
        if (file_ < 0) {
            refusal_ = cannot + (errno == ELOOP ? LinkRefusal : std::strerror(errno));
            return;
        }
        struct stat found {};
        if (::fstat(file_, &found) != 0 || !S_ISREG(found.st_mode)) {
            refusal_ = cannot + NotAFileRefusal;
            return;
        }
        bool held = false;
        while (!held) {
            if (::flock(file_, LOCK_EX | LOCK_NB) == 0) {
                held = true;
                break;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                refusal_ = cannot + std::strerror(errno);
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) break;
            // A stop ends the wait at once; the run then ends as interrupted.
            if (platform::StopSignal() != 0) {
                refusal_ = "stopped while waiting for " + shown + ", held by another qxbridge run";
                return;
            }
            tellOnce();
            std::this_thread::sleep_for(Poll);
        }
        if (!held) break;
        // The run that held it may have removed the file as it let go: a
        // lock on a file that no longer has the name guards nothing.
        struct stat named {};
        if (::lstat(name_.c_str(), &named) == 0 && named.st_dev == found.st_dev && named.st_ino == found.st_ino) {
            return;
        }
        ::close(file_);
        file_ = -1;
    }
#endif
    refusal_ = "gave up waiting for " + shown + ": another qxbridge run held it for " + std::to_string(waitSeconds) +
               " seconds";
}

void StateLock::ReleaseAndRemoveOwnFile() {
#ifdef _WIN32
    if (handle_ == nullptr || !refusal_.empty()) return;
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    // A run that has the file open (waiting for it) opened it without
    // sharing its deletion, so the file stays for it: the delete fails.
    if (created_) DeleteFileW(platform::Utf8Path(name_).c_str());
#else
    if (file_ < 0 || !refusal_.empty()) return;
    // Removed while still held: a run waiting on this file finds, once it
    // holds it, that the name is gone and takes a new one.
    struct stat own {};
    struct stat named {};
    if (created_ && ::fstat(file_, &own) == 0 && ::lstat(name_.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
        own.st_ino == named.st_ino) {
        ::unlink(name_.c_str());
    }
    ::close(file_);
    file_ = -1;
#endif
}

StateLock::~StateLock() {
#ifdef _WIN32
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
#else
    if (file_ >= 0) ::close(file_);
#endif
}

}  // namespace qx::cli

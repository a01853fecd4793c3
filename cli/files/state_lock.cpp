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

StateLock::StateLock(const std::string& stateFile, int waitSeconds) {
    const std::string name = stateFile + ".lock";
    const std::string cannot = "cannot lock the state file through " + PrintableText(name) + ": ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
#ifdef _WIN32
    const HANDLE file =
        CreateFileW(platform::Utf8Path(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        refusal_ = cannot + WindowsErrorWords(GetLastError());
        return;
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
        std::this_thread::sleep_for(Poll);
    }
#else
    // Never through a link, never a FIFO that would wait for a writer.
    file_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (file_ < 0) {
        refusal_ = cannot + (errno == ELOOP ? LinkRefusal : std::strerror(errno));
        return;
    }
    struct stat found {};
    if (::fstat(file_, &found) != 0 || !S_ISREG(found.st_mode)) {
        refusal_ = cannot + NotAFileRefusal;
        return;
    }
    for (;;) {
        if (::flock(file_, LOCK_EX | LOCK_NB) == 0) return;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            refusal_ = cannot + std::strerror(errno);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        // A stop ends the wait at once; the run then ends as interrupted.
        if (platform::StopSignal() != 0) {
            refusal_ = "stopped while another qxbridge run kept the state file locked through " + PrintableText(name);
            return;
        }
        std::this_thread::sleep_for(Poll);
    }
#endif
    refusal_ = "another qxbridge run kept the state file locked through " + PrintableText(name) + " for " +
               std::to_string(waitSeconds) + " seconds";
}

StateLock::~StateLock() {
#ifdef _WIN32
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
#else
    if (file_ >= 0) ::close(file_);
#endif
}

}  // namespace qx::cli

/*
 * Keeps small files in a directory that is reached one path part at a time and then used only
 * through its descriptor. Open walks the parts, checks the owner and mode of the last one and
 * hands its descriptor to the object; the other methods work relative to it with the *at calls.
 * Failures come back as text, and an empty text means none. WriteWhole goes through a temporary
 * file, and RemoveStaleTemporaries finds leftovers by the same prefix.
 */
#include "platform/linux/private_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <utility>
#include <vector>

#include "platform/hex_text.h"

namespace qx::platform::linux_sg {
namespace {

// WriteWhole makes names with this prefix and RemoveStaleTemporaries deletes by it, so a record's
// own name must not start with it.
constexpr const char* TemporaryPrefix = ".partial-";
// No write takes this long; a temporary older than it was left by a run
// that ended while writing.
constexpr std::time_t StaleAfterSeconds = 60;

std::string Errno() { return std::strerror(errno); }

// Owns one descriptor and closes it on scope exit, so the early returns below leak none; -1 means
// it holds nothing.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Swaps rather than closes: the old descriptor moves into the source and is closed when that
    // is destroyed.
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    [[nodiscard]] int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Splits at slashes and drops empty and "." parts, so "/var//lib/./x/" gives var, lib, x; ".." is
// kept for the caller to judge.
std::vector<std::string> PartsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start && path.compare(start, end - start, ".") != 0) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Looks at the open descriptor, not the path, so the directory judged is the one used later. Empty
// means fit.
std::string TrustProblem(int fd, const std::string& path) {
    struct stat status{};
    if (::fstat(fd, &status) != 0) return "cannot examine the directory " + path + ": " + Errno();
    if (status.st_uid != ::geteuid()) return "the directory " + path + " belongs to another user";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write in the directory " + path;
    return {};
}

std::string RandomSuffix() {
    std::random_device source;
    std::string suffix;
    for (int i = 0; i < 4; ++i) {
        const unsigned value = source();
        for (int shift = 24; shift >= 0; shift -= 8) suffix += HexByte(static_cast<std::uint8_t>(value >> shift));
    }
    return suffix;
}

// write may take only part of the text, so the loop goes on from the count already written and
// retries after a signal.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::unique_ptr<PrivateDirectory> PrivateDirectory::Open(const std::string& path, bool make, std::string& problem) {
    problem.clear();
    const std::vector<std::string> parts = PartsOf(path);
    if (parts.empty() || parts.back() == "..") {
        problem = "the directory " + path + " names no directory of its own";
        return nullptr;
    }
    // O_NOFOLLOW guards only the last part of a path, which is why the loop below opens a single
    // part per call.
    constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Descriptor at(::open(path.front() == '/' ? "/" : ".", DirectoryFlags));
    if (at.Get() < 0) {
        problem = "cannot reach the directory " + path + ": " + Errno();
        return nullptr;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // A failing mkdirat, such as for a directory that exists already, is not reported here;
        // the openat below decides.
        if (last && make && ::mkdirat(at.Get(), parts[i].c_str(), 0700) == 0 && ::fsync(at.Get()) != 0) {
            problem = "cannot sync the directory that holds " + path + ": " + Errno();
            return nullptr;
        }
        Descriptor next(::openat(at.Get(), parts[i].c_str(), DirectoryFlags));
        if (next.Get() < 0) {
            // Nothing missing on the way can hold a record: none to believe.
            if (errno == ENOENT && !make) return nullptr;
            problem = errno == ELOOP || errno == ENOTDIR
                          ? path + " is no directory reached without a link (a link or a file is on the way)"
                          : "cannot reach the directory " + path + ": " + Errno();
            return nullptr;
        }
        at = std::move(next);
    }
    problem = TrustProblem(at.Get(), path);
    if (!problem.empty()) return nullptr;
    return std::unique_ptr<PrivateDirectory>(new PrivateDirectory(at.Release(), path));
}

PrivateDirectory::~PrivateDirectory() { ::close(fd_); }

std::optional<std::string> PrivateDirectory::Read(const std::string& name, std::size_t limit,
                                                  std::string& problem) const {
    problem.clear();
    const std::string path = path_ + "/" + name;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the regular-file check
    // then refuses it.
    Descriptor file(::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        problem = errno == ELOOP ? path + " is a link" : "cannot open " + path + ": " + Errno();
        return std::nullopt;
    }
    struct stat status{};
    if (::fstat(file.Get(), &status) != 0) {
        problem = "cannot examine " + path + ": " + Errno();
    } else if (!S_ISREG(status.st_mode)) {
        problem = path + " is no regular file";
    } else if (status.st_uid != ::geteuid()) {
        problem = path + " belongs to another user";
    } else if (static_cast<std::size_t>(status.st_size) > limit) {
        problem = path + " is larger than a record";
    }
    if (!problem.empty()) return std::nullopt;
    // One byte beyond the limit shows a file that grew after fstat: with limit 100, reading 101
    // bytes is refused and 100 accepted.
    std::string text(limit + 1, '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(file.Get(), text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            problem = "cannot read " + path + ": " + Errno();
            return std::nullopt;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    if (done > limit) {
        problem = path + " is larger than a record";
        return std::nullopt;
    }
    text.resize(done);
    return text;
}

std::string PrivateDirectory::WriteWhole(const std::string& name, const std::string& text) const {
    const std::string path = path_ + "/" + name;
    const std::string temporary = TemporaryPrefix + RandomSuffix();
    Descriptor file(::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.Get() < 0) return "cannot write " + path + ": " + Errno();
    std::string problem;
    if (!WriteAll(file.Get(), text)) {
        problem = "cannot write " + path + ": " + Errno();
    } else if (::fsync(file.Get()) != 0) {
        problem = "cannot sync " + path + ": " + Errno();
    }
    // The unnamed object takes the descriptor and closes it here, before the rename.
    file = Descriptor();
    // The rename switches the name in one step, so a reader finds the old file or the full new
    // text, never a part. It must follow the fsync, or a crash could leave the name on unwritten
    // data.
    if (problem.empty() && ::renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) {
        problem = "cannot put " + path + " in place: " + Errno();
    }
    if (!problem.empty()) {
        ::unlinkat(fd_, temporary.c_str(), 0);
        return problem;
    }
    // The rename itself is sure to last through a crash only once the directory is synced.
    if (::fsync(fd_) != 0) {
        problem = "cannot sync the directory " + path_ + " after writing " + name + ": " + Errno();
        ::unlinkat(fd_, name.c_str(), 0);
        return problem;
    }
    return {};
}

std::string PrivateDirectory::Remove(const std::string& name) const {
    if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) {
        return "cannot remove " + path_ + "/" + name + ": " + Errno();
    }
    ::fsync(fd_);  // a removal that does not last leaves a record its identity still checks
    return {};
}

void PrivateDirectory::RemoveStaleTemporaries() const {
    // closedir closes the descriptor it lists from, so a fresh one is opened and fd_ stays usable.
    const int listed = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* entries = ::fdopendir(listed);
    if (entries == nullptr) {
        ::close(listed);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(entries)) {
        if (std::strncmp(entry->d_name, TemporaryPrefix, std::strlen(TemporaryPrefix)) != 0) continue;
        struct stat status{};
        if (::fstatat(fd_, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
        // A file 60 seconds old stays and one of 61 goes; a younger one may belong to a write
        // under way in another run.
        if (now - status.st_mtime > StaleAfterSeconds) ::unlinkat(fd_, entry->d_name, 0);
    }
    ::closedir(entries);
}

}  // namespace qx::platform::linux_sg

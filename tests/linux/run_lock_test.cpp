// The run lock in a scratch directory standing for /run/qxbridge: it is
// taken and marked with the holder's PID, waited for a bounded time, and
// refused where someone planted a link, a FIFO or a file of their own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "discovery/linux/run_lock.h"
#include "sim/linux/sysfs_tree.h"

namespace qx::discovery::sysfs::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using sim::SysfsTree;

// The refusals expected below spell this number out, so the two change together. chown takes a
// bare number, so no such account has to exist.
constexpr uid_t OtherUser = 12345;

// Reads the bytes as they are, newline included. A file that can't be opened gives an empty
// string, not a failure.
std::string Contents(const fs::path& file) {
    std::ifstream stream(file);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// The order of the members matters: the directory is taken from the tree and the file from the
// directory, and members are initialized in the order they are declared.
struct Scratch {
    SysfsTree tree;
    std::string directory = tree.Roots().lockDirectory;
    std::string file = directory + "/qxbridge.lock";
    Strings told;

    // The callback keeps a pointer to this Scratch, which therefore has to outlive the lock and
    // stay where it is.
    RunLock Lock(std::chrono::milliseconds wait) {
        return RunLock(directory, wait, [this](const std::string& message) { told.push_back(message); });
    }
};

// Another run holding the lock, with its PID in the file as a run writes it.
class Holder {
public:
    // flock belongs to the open file description, not to the process, so this separate open
    // conflicts with the lock under test although both live in one process. O_CREAT makes the file
    // but not its directory, which a test has to create first.
    explicit Holder(const std::string& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
        EXPECT_EQ(::write(fd_, "4242\n", 5), 5);
    }
    ~Holder() { Release(); }
    // Closing the only descriptor drops the flock. Setting it to -1 lets the destructor call this
    // again after a test has already released the lock, without closing a number that may since
    // belong to another file.
    void Release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

TEST(RunLock, MakesItsDirectoryForRootAloneAndMarksTheFileWithItsPid) {
    Scratch scratch;
    // Under this mask a plain mkdir with 0755 would give 0700. The caller's mask is put back
    // before the first ASSERT, which could leave the test early and pass the changed mask on to
    // later tests.
    const mode_t callersMask = ::umask(077);  // the directory's mode must not depend on it
    {
        // The lock lives in its own block so that it has ended before the last line of the test
        // takes it again.
        const RunLock lock = scratch.Lock(1s);
        EXPECT_TRUE(lock.Held());
        EXPECT_TRUE(lock.Refusal().empty());
        EXPECT_EQ(Contents(scratch.file), std::to_string(::getpid()) + "\n");
    }
    ::umask(callersMask);
    struct stat directory {}, file {};
    ASSERT_EQ(::lstat(scratch.directory.c_str(), &directory), 0);
    ASSERT_EQ(::lstat(scratch.file.c_str(), &file), 0);
    // 07777 drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of
    // those fails the check as well.
    EXPECT_EQ(directory.st_mode & 07777, 0755u);
    EXPECT_EQ(file.st_mode & 07777, 0600u) << "no other user may open it and hold the lock";
    EXPECT_TRUE(scratch.told.empty());
    EXPECT_TRUE(scratch.Lock(1s).Held()) << "released when the first lock ended";
}

// The refusal has to contain `expected` as well as the lock directory's path; the rest of its
// wording is left open.
struct Planted {
    const char* what;
    std::function<void(const Scratch&)> plant;
    const char* expected;
};

// Each planted thing is refused at once, before any wait (a wait is always
// told), and nothing it points to is written.
void ExpectRefused(const Planted& planted) {
    SCOPED_TRACE(planted.what);
    Scratch scratch;
    fs::create_directory(scratch.directory);
    planted.plant(scratch);
    // Read after planting and before locking. A lock that followed the planted link would put its
    // PID mark into this file, and the comparison at the end would show it.
    const std::string systemFile = Contents(scratch.tree.Roots().mountInfo);

    const RunLock lock = scratch.Lock(5s);
    EXPECT_FALSE(lock.Held());
    EXPECT_NE(lock.Refusal().find(scratch.directory), std::string::npos) << lock.Refusal();
    EXPECT_NE(lock.Refusal().find(planted.expected), std::string::npos) << lock.Refusal();
    EXPECT_TRUE(scratch.told.empty()) << "refused at once, not waited for";
    EXPECT_EQ(Contents(scratch.tree.Roots().mountInfo), systemFile) << "a link's target is never written";
}

TEST(RunLock, RefusesWhatOthersPlantedInItsPlace) {
    // An ASSERT that fails inside one of these lambdas leaves only the lambda; ExpectRefused still
    // goes on to try the lock.
    const Planted cases[] = {
        {"a symbolic link to a file of the system",
         [](const Scratch& s) { fs::create_symlink(s.tree.Roots().mountInfo, s.file); }, "is a symbolic link"},
        {"a FIFO, whose open would hang", [](const Scratch& s) { ASSERT_EQ(::mkfifo(s.file.c_str(), 0600), 0); },
         "is not a regular file"},
        {"a directory every user may write in",
         [](const Scratch& s) { fs::permissions(s.directory, fs::perms::all); }, "may write in it"},
    };
    for (const Planted& planted : cases) ExpectRefused(planted);
}

TEST(RunLock, RefusesWhatAnotherUserOwnsInItsPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
    const Planted cases[] = {
        {"a file of another user",
         [](const Scratch& s) {
             // The temporary stream is closed at the end of this statement, so the content is in
             // the file before its owner changes.
             std::ofstream(s.file) << "1\n";
             ASSERT_EQ(::chown(s.file.c_str(), OtherUser, OtherUser), 0);
         },
         "belongs to user 12345"},
        {"a directory of another user",
         [](const Scratch& s) { ASSERT_EQ(::chown(s.directory.c_str(), OtherUser, OtherUser), 0); },
         "belongs to user 12345"},
    };
    for (const Planted& planted : cases) ExpectRefused(planted);
}

TEST(RunLock, AHeldLockIsWaitedForABoundedTimeAndNamesItsHolder) {
    Scratch scratch;
    fs::create_directory(scratch.directory);
    const Holder holder(scratch.file);

    const auto start = std::chrono::steady_clock::now();
    const RunLock lock = scratch.Lock(300ms);
    // Only the lower bound is checked, since a busy machine may stretch the wait by any amount.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_FALSE(lock.Held());
    // The PID can only come from the file: the process that really holds the lock here is the test
    // itself.
    EXPECT_EQ(lock.Refusal(), "another qxbridge is running (PID 4242): it still held the lock file " + scratch.file +
                                  " after 300 ms; nothing was sent, try again when it has finished");
    // Comparing the whole list also proves that the wait is told once, not at each try.
    EXPECT_EQ(scratch.told, Strings{"another qxbridge is running (PID 4242); waiting up to 300 ms for it to finish "
                                    "(lock file " + scratch.file + ")"});
    EXPECT_EQ(Contents(scratch.file), "4242\n") << "the holder's mark stays";
}

// The holder lets go when the lock says it waits, so the lock has found it
// held however the process is scheduled, and must take it on its next try.
TEST(RunLock, ALockReleasedDuringTheWaitIsTaken) {
    Scratch scratch;
    fs::create_directory(scratch.directory);
    Holder holder(scratch.file);
    std::chrono::steady_clock::time_point released;

    // Built directly, not through Scratch::Lock, because the callback has to release the holder as
    // well as record the message.
    const RunLock lock(scratch.directory, 20s, [&](const std::string& message) {
        scratch.told.push_back(message);
        holder.Release();
        released = std::chrono::steady_clock::now();
    });
    const auto taken = std::chrono::steady_clock::now();
    EXPECT_TRUE(lock.Held());
    EXPECT_TRUE(lock.Refusal().empty()) << lock.Refusal();
    // The limit is half of the 20 s wait: wide enough for a slow machine, yet a lock that slept
    // through its whole wait would still fail.
    EXPECT_LT(taken - released, 10s) << "taken once let go, not after the whole wait";
    ASSERT_EQ(scratch.told.size(), 1u);
    // Whole seconds are told as seconds, while the 300 ms of the test above stay in milliseconds.
    EXPECT_NE(scratch.told[0].find("waiting up to 20 s"), std::string::npos) << scratch.told[0];
    // The holder's mark has to be gone entirely. Writing PID 77 over it without truncating would
    // leave 77, a newline, then a stray 2 and its newline.
    EXPECT_EQ(Contents(scratch.file), std::to_string(::getpid()) + "\n");
}

TEST(RunLock, WithoutRunTheRunGoesOnUnguardedAndSaysSo) {
    Scratch scratch;
    // Here the parent of the lock directory is absent too, unlike in the first test, where only
    // the directory itself had to be made.
    const std::string directory = scratch.tree.Roots().lockDirectory + "-missing/qxbridge";
    const RunLock lock(directory, 1s, [&](const std::string& message) { scratch.told.push_back(message); });
    // Neither held nor refused is an outcome of its own: an empty refusal means the run may go on,
    // so Held alone doesn't tell whether to stop.
    EXPECT_FALSE(lock.Held());
    EXPECT_TRUE(lock.Refusal().empty());
    ASSERT_EQ(scratch.told.size(), 1u);
    EXPECT_EQ(scratch.told[0], "no " + scratch.tree.Roots().lockDirectory +
                                   "-missing on this system; running without the lock that keeps two runs of "
                                   "qxbridge apart");
    EXPECT_FALSE(fs::exists(directory));
}

}  // namespace
}  // namespace qx::discovery::sysfs::testing

#include "platform/linux/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx::platform::linux_sg {
namespace {

const char* const Names[] = {"standard input", "standard output", "standard error"};

// Opens `nullDevice` on `fd` when it is closed; whether it was. A failure is
// noted in `problem`, the first only.
bool FillIfClosed(int fd, int flags, const char* nullDevice, std::string& problem) {
    if (::fcntl(fd, F_GETFD) != -1) return false;
    // The lowest free number is `fd` itself, unless one below it is free
    // too; those are filled first.
    const int opened = ::open(nullDevice, flags);
    if (opened < 0) {
        if (problem.empty()) {
            problem = std::string(Names[fd]) + " is closed, and " + nullDevice +
                      " cannot be opened in its place: " + std::strerror(errno);
        }
        return true;
    }
    if (opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
    return true;
}

}  // namespace

ClosedStandardStreams GuardStandardStreams(const char* nullDevice) {
    // In order: the lowest closed number is the one open() hands out next.
    ClosedStandardStreams closed;
    closed.input = FillIfClosed(STDIN_FILENO, O_RDONLY, nullDevice, closed.problem);
    closed.output = FillIfClosed(STDOUT_FILENO, O_WRONLY, nullDevice, closed.problem);
    closed.error = FillIfClosed(STDERR_FILENO, O_WRONLY, nullDevice, closed.problem);
    return closed;
}

}  // namespace qx::platform::linux_sg

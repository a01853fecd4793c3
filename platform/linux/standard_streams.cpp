#include "platform/linux/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

namespace qx::platform::linux_sg {
namespace {

// Opens /dev/null on `fd` when it is closed; whether it was.
bool FillIfClosed(int fd, int flags) {
    if (::fcntl(fd, F_GETFD) != -1) return false;
    const int opened = ::open("/dev/null", flags);
    if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
    return true;
}

}  // namespace

ClosedStandardStreams GuardStandardStreams() {
    // In order: the lowest closed number is the one open() hands out next.
    ClosedStandardStreams closed;
    closed.input = FillIfClosed(STDIN_FILENO, O_RDONLY);
    closed.output = FillIfClosed(STDOUT_FILENO, O_WRONLY);
    closed.error = FillIfClosed(STDERR_FILENO, O_WRONLY);
    return closed;
}

}  // namespace qx::platform::linux_sg

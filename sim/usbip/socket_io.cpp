/*
 * Blocking helpers for stream sockets that hide partial transfers and interrupted calls. A false
 * result does not tell how many bytes had moved, so the caller cannot resume the transfer where it
 * broke off.
 */
#include "sim/usbip/socket_io.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qx::sim::usbip {

bool ReadFully(int fd, std::uint8_t* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::recv(fd, buffer + done, size - done, 0);
        if (got < 0 && errno == EINTR) continue;
        // Zero means that the peer closed the stream, even if part of the buffer has been filled.
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Since poll takes an int, a long wait is cut into slices: 150000 ms becomes 60000, 60000 and
// 30000. An interrupted slice starts over in full.
Readiness WaitReadable(int fd, std::optional<std::uint64_t> milliseconds) {
    constexpr std::uint64_t LongestPoll = 60000;
    pollfd watched{fd, POLLIN, 0};
    for (;;) {
        const int timeout = milliseconds ? static_cast<int>(std::min(*milliseconds, LongestPoll)) : -1;
        const int ready = ::poll(&watched, 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Readiness::Failed;
        if (ready > 0) return Readiness::Readable;
        // Reached only when a limit was given, as a poll with timeout -1 does not return 0.
        if (*milliseconds <= LongestPoll) return Readiness::TimedOut;
        *milliseconds -= LongestPoll;
    }
}

bool WriteFully(int fd, const std::uint8_t* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and by default
        // end the process.
        const ssize_t sent = ::send(fd, buffer + done, size - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

int ConnectLoopback(std::uint16_t port, int patienceMs) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    constexpr int StepMs = 50;
    for (int waited = 0;; waited += StepMs) {
        // Each attempt takes a new socket, since one whose connect failed cannot portably be used
        // again.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
        ::close(fd);
        // Tested after the attempt, so a patience of 0 still tries once; 120 gives attempts at
        // about 0, 50, 100 and 150 ms.
        if (waited >= patienceMs) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(StepMs));
    }
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace qx::sim::usbip

#pragma once
// Whole-buffer reads and writes on a stream socket.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qx::sim::usbip {

// True when all `size` bytes arrived; false at end of stream or on an error.
bool ReadFully(int fd, std::uint8_t* buffer, std::size_t size);
// True when all `size` bytes went out.
bool WriteFully(int fd, const std::uint8_t* buffer, std::size_t size);

enum class Readiness { Readable, TimedOut, Failed };
// Waits until `fd` has something to read (or its peer closed it), for at
// most `milliseconds`; none: for as long as it takes.
Readiness WaitReadable(int fd, std::optional<std::uint64_t> milliseconds);

// A stream socket connected to 127.0.0.1:`port`, retried for up to
// `patienceMs` while nobody listens yet; -1 when none could be made.
int ConnectLoopback(std::uint16_t port, int patienceMs);

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int Get() const { return fd_; }

private:
    int fd_;
};

}  // namespace qx::sim::usbip

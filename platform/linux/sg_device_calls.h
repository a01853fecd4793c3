#pragma once
// The system calls a command needs on Linux, behind an interface so a test
// can stand in for the kernel: open, fstat (which device an open node is),
// the SG_IO ioctl, close; stat, which tells the device a path names; and the
// USB port reset of a device's usbfs node, the one way to make a bridge
// present itself to the host anew without unplugging it.

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/stat.h>

namespace qx::platform::linux_sg {

// Read/write (sg refuses an exclusive open without write access), exclusive
// (a second opener is refused, as Windows refuses a second handle without
// sharing), non-blocking (a node another program holds is refused at once
// with EBUSY instead of waited for; SG_IO itself still blocks until the
// command ends), and never inherited by a child.
inline constexpr int SgOpenFlags = O_RDWR | O_NONBLOCK | O_EXCL | O_CLOEXEC;

class SgDeviceCalls {
public:
    virtual ~SgDeviceCalls() = default;
    // open(2): a descriptor, or -1 with the errno in `error`.
    virtual int Open(const char* path, int flags, int& error) = 0;
    // fstat(2): 0, or -1 with the errno in `error`.
    virtual int Fstat(int fd, struct stat& status, int& error) = 0;
    // stat(2), which follows symbolic links: 0, or -1 with the errno in `error`.
    virtual int Stat(const char* path, struct stat& status, int& error) = 0;
    // ioctl(fd, SG_IO, &header): 0, or -1 with the errno in `error`.
    virtual int SgIo(int fd, sg_io_hdr& header, int& error) = 0;
    // ioctl(fd, USBDEVFS_RESET) on a /dev/bus/usb/BBB/DDD node: 0, or -1
    // with the errno in `error`. The kernel re-enumerates the device when its
    // descriptors changed (its old node and block devices go), and keeps it
    // as it was otherwise.
    virtual int UsbReset(int fd, int& error) = 0;
    // close(2).
    virtual void Close(int fd) = 0;
};

// The kernel's own calls.
SgDeviceCalls& SystemSgCalls();

}  // namespace qx::platform::linux_sg

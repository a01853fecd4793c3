#include "platform/linux/sg_device_calls.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace qx::platform::linux_sg {
namespace {

class SystemCalls final : public SgDeviceCalls {
public:
    int Open(const char* path, int flags, int& error) override {
        const int fd = ::open(path, flags);
        error = fd < 0 ? errno : 0;
        return fd;
    }
    int Fstat(int fd, struct stat& status, int& error) override {
        const int result = ::fstat(fd, &status);
        error = result < 0 ? errno : 0;
        return result;
    }
    int Stat(const char* path, struct stat& status, int& error) override {
        const int result = ::stat(path, &status);
        error = result < 0 ? errno : 0;
        return result;
    }
    int SgIo(int fd, sg_io_hdr& header, int& error) override {
        // Never repeated after EINTR: the driver may have sent the command
        // before the signal came, and a second MODE SELECT is a second write.
        // The channel holds the stop signals meanwhile (stop_signals.h).
        const int result = ::ioctl(fd, SG_IO, &header);
        error = result < 0 ? errno : 0;
        return result;
    }
    int UsbReset(int fd, int& error) override {
        const int result = ::ioctl(fd, USBDEVFS_RESET, 0);
        error = result < 0 ? errno : 0;
        return result;
    }
    void Close(int fd) override { ::close(fd); }
};

}  // namespace

SgDeviceCalls& SystemSgCalls() {
    static SystemCalls calls;
    return calls;
}

}  // namespace qx::platform::linux_sg

#include "platform/linux/sg_channel.h"

#include <sys/sysmacros.h>

#include <cerrno>

#include "platform/linux/sg_io_request.h"
#include "platform/linux/sg_problems.h"
#include "platform/linux/stop_signals.h"
#include "platform/stop_requests.h"

namespace qx::platform::linux_sg {

PassThroughResult SgChannel::Execute(const char* devicePath, const PassThroughRequest& request) {
    PassThroughResult result;
    // The kernel reads cmd_len bytes of the CDB; a length the request cannot
    // hold is refused here, before anything is opened or sent.
    if (request.CdbLength == 0 || request.CdbLength > request.Cdb.size()) {
        result.LastError = EINVAL;
        return result;
    }
    const int fd = NodeFor(devicePath, result);
    if (fd < 0) return result;

    SgIoBuffers buffers;
    sg_io_hdr header = BuildSgIoHeader(request, buffers);
    int error = 0;
    int ioctlResult = 0;
    {
        // The stopping channel above looked already, but a request could come
        // between its look and the ioctl; this look, with the signals held,
        // is the one that counts (stop_signals.h).
        const SignalsHeldForCommand held;
        if (StopSignal() != 0 && !InStretch()) {
            PassThroughResult stopped;
            stopped.WhyNotSent = NotSent::Stopped;
            return stopped;
        }
        ioctlResult = calls_.SgIo(fd, header, error);
    }
    result = ReadSgIoResult(ioctlResult, error, header, buffers);
    if (auto problem = RequestProblem(devicePath, ioctlResult != 0 ? error : 0,
                                      ioctlResult != 0 ? 0u : header.host_status)) {
        Report(*problem);
    }
    return result;
}

int SgChannel::NodeFor(const std::string& path, PassThroughResult& result) {
    if (const auto held = held_.find(path); held != held_.end()) return held->second;
    result.WhyNotSent = NotSent::WrongDevice;
    if (wrong_.count(path) != 0 || expected_.count(path) == 0) return -1;
    int error = 0;
    const int fd = calls_.Open(path.c_str(), SgOpenFlags, error);
    if (fd < 0) {
        result.WhyNotSent = NotSent::Unopened;
        result.LastError = static_cast<std::uint32_t>(error);
        Report(OpenProblem(path, error));
        return -1;
    }
    // Another device's node is let go at once: holding it would keep its
    // own users out.
    if (!LeadsToExpected(fd, path)) {
        calls_.Close(fd);
        wrong_.insert(path);
        Report(WrongDeviceProblem(path));
        return -1;
    }
    held_[path] = fd;
    return fd;
}

// A character device of the sg driver whose number sysfs gives the node's
// name, leading to the SCSI address and USB device discovery recorded.
bool SgChannel::LeadsToExpected(int fd, const std::string& path) const {
    struct stat status {};
    int error = 0;
    if (calls_.Fstat(fd, status, error) != 0 || !S_ISCHR(status.st_mode) || major(status.st_rdev) != SgMajor) {
        return false;
    }
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::optional<SgNodeIdentity> found = ReadSgNodeIdentity(sysRoot_, name, minor(status.st_rdev));
    return found && *found == expected_.at(path);
}

std::string SgChannel::DeviceKey(const char* devicePath) {
    const auto found = expected_.find(devicePath);
    if (found == expected_.end() || found->second.usbDevice.empty()) return devicePath;
    return "usb:" + found->second.usbDevice;
}

std::string SgChannel::ErrorText(std::uint32_t code) { return SgErrorText(code); }

void SgChannel::EndAction() {
    CloseAll();
    wrong_.clear();
}

void SgChannel::ExpectOnly(std::map<std::string, SgNodeIdentity> nodes) {
    EndAction();
    expected_ = std::move(nodes);
}

void SgChannel::CloseAll() {
    for (const auto& [path, fd] : held_) calls_.Close(fd);
    held_.clear();
}

void SgChannel::Report(const std::string& problem) {
    if (told_.insert(problem).second && tell_) tell_(problem);
}

}  // namespace qx::platform::linux_sg

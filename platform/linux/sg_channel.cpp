#include "platform/linux/sg_channel.h"

#include <cerrno>

#include "platform/linux/sg_io_request.h"
#include "platform/linux/sg_problems.h"

namespace qx::platform::linux_sg {

PassThroughResult SgChannel::Execute(const char* devicePath, const PassThroughRequest& request) {
    PassThroughResult result;
    // The kernel reads cmd_len bytes of the CDB; a length the request cannot
    // hold is refused here, before anything is opened or sent.
    if (request.CdbLength == 0 || request.CdbLength > request.Cdb.size()) {
        result.LastError = EINVAL;
        return result;
    }
    int error = 0;
    const int fd = calls_.Open(devicePath, SgOpenFlags, error);
    if (fd < 0) {
        result.LastError = static_cast<std::uint32_t>(error);
        Report(OpenProblem(devicePath, error));
        return result;
    }

    SgIoBuffers buffers;
    sg_io_hdr header = BuildSgIoHeader(request, buffers);
    const int ioctlResult = calls_.SgIo(fd, header, error);
    result = ReadSgIoResult(ioctlResult, error, header, buffers);
    calls_.Close(fd);
    if (auto problem = RequestProblem(devicePath, ioctlResult != 0 ? error : 0,
                                      ioctlResult != 0 ? 0u : header.host_status)) {
        Report(*problem);
    }
    return result;
}

void SgChannel::Report(const std::string& problem) {
    if (told_.insert(problem).second && tell_) tell_(problem);
}

}  // namespace qx::platform::linux_sg

#include "platform/linux/sg_problems.h"

#include <cerrno>
#include <cstring>

namespace qx::platform::linux_sg {
namespace {

// Host adapter status values of the SCSI mid layer.
constexpr unsigned DidNoConnect = 0x01;
constexpr unsigned DidTimeOut = 0x03;

std::string Gone(const std::string& path) { return path + " is gone: the device was unplugged or reset"; }

}  // namespace

std::string OpenProblem(const std::string& path, int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return "no permission to open " + path + ": run qxbridge as root (or give it read and write access to " +
                   path + " and CAP_SYS_RAWIO)";
        case EBUSY:
            return path + " is busy: another program has it open; qxbridge does not wait for it";
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return Gone(path);
        default:
            return "cannot open " + path + ": " + std::strerror(error);
    }
}

std::optional<std::string> RequestProblem(const std::string& path, int error, unsigned hostStatus) {
    if (error == EPERM || error == EACCES) {
        return "no permission to send commands through " + path +
               ": the bridge's own commands need root (CAP_SYS_RAWIO)";
    }
    if (error == ENODEV || error == ENXIO) return Gone(path);
    if (error != 0) return "a command on " + path + " failed: " + std::strerror(error);
    if (hostStatus == DidNoConnect) return Gone(path);
    if (hostStatus == DidTimeOut) return path + " did not answer a command within its time-out";
    return std::nullopt;
}

}  // namespace qx::platform::linux_sg

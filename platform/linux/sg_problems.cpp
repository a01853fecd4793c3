/*
 * Turns errno values and SG_IO status codes into sentences for the user. OpenProblem covers a
 * failed open, WrongDeviceProblem a node whose identity changed, and RequestProblem a request on
 * an opened node. SgErrorText instead unpacks the single last-error number that ReadSgIoResult
 * builds, so its byte layout must stay in step with that function.
 */
#include "platform/linux/sg_problems.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/sg_io_request.h"

namespace qx::platform::linux_sg {
namespace {

// The host adapter's statuses of the SCSI mid layer, by value.
const char* HostStatusWords(unsigned status) {
    // Null for 0 and for unlisted values, which lets SgErrorText go on to the driver status.
    switch (status) {
        case 0x01: return "the device could not be reached: it was unplugged or reset (DID_NO_CONNECT)";
        case 0x02: return "the bus stayed busy (DID_BUS_BUSY)";
        case 0x03: return "no answer within the time-out (DID_TIME_OUT)";
        case 0x04: return "no device answers at that address (DID_BAD_TARGET)";
        case 0x05: return "the command was aborted (DID_ABORT)";
        case 0x06: return "a parity error on the bus (DID_PARITY)";
        case 0x07: return "the host adapter failed the command (DID_ERROR)";
        case 0x08: return "the device was reset while the command ran (DID_RESET)";
        case 0x09: return "an unexpected interrupt (DID_BAD_INTR)";
        case 0x0B: return "the driver gave the command up for a retry (DID_SOFT_ERROR)";
        case 0x0E: return "the USB link was disrupted (DID_TRANSPORT_DISRUPTED)";
        case 0x0F: return "the USB link failed (DID_TRANSPORT_FAILFAST)";
        case 0x10: return "the device failed the command for good (DID_TARGET_FAILURE)";
        default: return nullptr;
    }
}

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

std::string WrongDeviceProblem(const std::string& path) {
    return path + " no longer leads to the device found there (it was replugged, or the node is stale): "
                  "nothing is sent to it";
}

std::string SgErrorText(std::uint32_t code) {
    // Codes below 0x10000 are plain errnos. Above, 0x10003 unpacks to host 0x03, a time-out, and
    // 0x10600 to host 0 with driver 0x06.
    if (code < SgStatusCodeBase) return std::strerror(static_cast<int>(code));
    const unsigned host = code & 0xFF;
    const unsigned driver = (code >> 8) & 0xFF;
    // A host status with words of its own wins over whatever the driver byte holds.
    if (const char* words = HostStatusWords(host)) return words;
    // The mask drops the sense flag, so driver status 0x0E still reads as time-out 0x06.
    if ((driver & DriverErrorMask) == DriverTimeout) return "no answer within the time-out (DRIVER_TIMEOUT)";
    // Both values are single bytes, so the longer text is 53 characters and fits with its
    // terminator.
    char text[64];
    if (host != 0) {
        std::snprintf(text, sizeof text, "the host adapter ended the command (host status 0x%02X)", host);
    } else {
        std::snprintf(text, sizeof text, "the sg driver ended the command (driver status 0x%02X)", driver);
    }
    return text;
}

// The errno is tested before the host status, which counts only when `error` is 0. Other host
// statuses give none: 0x07 has words in SgErrorText but no problem here.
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

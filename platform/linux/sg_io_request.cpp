#include "platform/linux/sg_io_request.h"

#include <algorithm>
#include <cstring>

namespace qx::platform::linux_sg {

sg_io_hdr BuildSgIoHeader(const PassThroughRequest& request, SgIoBuffers& buffers) {
    sg_io_hdr header;
    std::memset(&header, 0, sizeof header);
    header.interface_id = 'S';
    const std::size_t cdbBytes = std::min<std::size_t>(request.CdbLength, buffers.Cdb.size());
    buffers.Cdb.fill(0);
    std::copy_n(request.Cdb.begin(), cdbBytes, buffers.Cdb.begin());
    header.cmdp = buffers.Cdb.data();
    header.cmd_len = static_cast<unsigned char>(cdbBytes);
    // The driver wants "no data" said as such; a direction with a zero
    // length is what the Windows request carries, not what sg expects.
    if (request.DataTransferLength == 0) {
        header.dxfer_direction = SG_DXFER_NONE;
    } else {
        header.dxfer_direction = request.Direction == DataDirection::In ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
        header.dxferp = request.DataBuffer;
        header.dxfer_len = request.DataTransferLength;
    }
    header.timeout = request.TimeOutValue * 1000;
    buffers.Sense.fill(0);
    header.sbp = buffers.Sense.data();
    header.mx_sb_len = static_cast<unsigned char>(buffers.Sense.size());
    return header;
}

PassThroughResult ReadSgIoResult(int ioctlResult, int error, const sg_io_hdr& header, const SgIoBuffers& buffers) {
    PassThroughResult result;
    result.Opened = true;
    if (ioctlResult != 0) {
        result.LastError = static_cast<std::uint32_t>(error);
        return result;
    }
    // The request went through when neither the host adapter nor the driver
    // reports an error: the driver's "sense follows" flag is no error of its
    // own (it comes with CHECK CONDITION, and the SCSI status decides).
    result.RequestOk = header.host_status == 0 && (header.driver_status & ~DriverSense) == 0;
    if (!result.RequestOk) {
        result.LastError = SgStatusCodeBase | (static_cast<std::uint32_t>(header.driver_status & 0xFF) << 8) |
                           (header.host_status & 0xFF);
    }
    result.TimedOut = header.host_status == DidTimeOut || (header.driver_status & DriverErrorMask) == DriverTimeout;
    result.ScsiStatus = header.status;
    // A residual outside 0..length is a driver's slip; it never makes more
    // bytes moved than asked or fewer than none.
    const long long moved = static_cast<long long>(header.dxfer_len) - header.resid;
    result.DataTransferLength =
        static_cast<std::uint32_t>(std::clamp<long long>(moved, 0, static_cast<long long>(header.dxfer_len)));
    result.SenseLength = std::min<std::uint8_t>(header.sb_len_wr, static_cast<std::uint8_t>(buffers.Sense.size()));
    std::copy_n(buffers.Sense.begin(), result.SenseLength, result.Sense.begin());
    return result;
}

}  // namespace qx::platform::linux_sg

#pragma once
// The SG_IO request as the sg driver receives it, built from the system's own
// request description, and the outcome the success rule reads back from the
// driver's answer. Kept apart from the channel so both can be checked without
// a device.
//
// The namespace is not called `linux`: GNU dialects predefine that name as a
// macro.

#include <scsi/sg.h>

#include <array>
#include <cstdint>

#include "platform/command_channel.h"

namespace qx::platform::linux_sg {

// Memory the request points at besides the caller's data; it must outlive the
// ioctl.
struct SgIoBuffers {
    std::array<std::uint8_t, 16> Cdb{};
    std::array<std::uint8_t, 32> Sense{};
};

// Fills an sg_io_hdr for `request`: the CDB copied into `buffers` (at most its
// 16 bytes; the channel refuses longer ones before building), the direction
// (no data: SG_DXFER_NONE, whatever the request's direction), the caller's
// buffer and length, the time-out in milliseconds and the sense buffer.
sg_io_hdr BuildSgIoHeader(const PassThroughRequest& request, SgIoBuffers& buffers);

// Host adapter and driver status values of the SCSI mid layer.
inline constexpr unsigned DidNoConnect = 0x01;
inline constexpr unsigned DidTimeOut = 0x03;
inline constexpr unsigned DriverErrorMask = 0x07;
inline constexpr unsigned DriverTimeout = 0x06;
inline constexpr unsigned DriverSense = 0x08;

// A request the host adapter or the driver ended has no errno; its last
// error is a code of this channel's own above every errno: the base plus
// the driver status in the second byte and the host status in the first.
inline constexpr std::uint32_t SgStatusCodeBase = 0x10000;

// The result record of an opened path: the request went through when the
// ioctl returned 0 (else `error`, its errno, is the last error) and neither
// the host adapter nor the driver reported a problem (else the last error is
// the status code above); the SCSI status as the device gave it; bytes moved
// = length - residual; the sense bytes written.
PassThroughResult ReadSgIoResult(int ioctlResult, int error, const sg_io_hdr& header, const SgIoBuffers& buffers);

}  // namespace qx::platform::linux_sg

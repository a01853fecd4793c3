#include "transport/pass_through.h"

#include <algorithm>
#include <array>

#include "platform/backend.h"

namespace qx::transport {
namespace {

using platform::DataDirection;
using platform::PassThroughRequest;

// A negative length, a CDB longer than the request holds, or a missing buffer
// for data would hand the driver a request that does not describe real
// memory; such a call fails without reaching the device.
bool IsWellFormed(const std::uint8_t* cdb, std::uint8_t cdbLength, const void* buffer, std::int32_t transferLength) {
    return cdb != nullptr && cdbLength <= 16 && transferLength >= 0 && (transferLength == 0 || buffer != nullptr);
}

int RunCommand(const char* devicePath, const std::uint8_t* cdb, std::uint8_t cdbLength, DataDirection direction,
               void* buffer, std::int32_t transferLength, std::uint32_t& transferred) {
    if (!IsWellFormed(cdb, cdbLength, buffer, transferLength)) return 0;

    PassThroughRequest request;
    request.CdbLength = cdbLength;
    request.Direction = direction;
    request.TimeOutValue = PassThroughTimeoutSeconds;
    std::copy_n(cdb, cdbLength, request.Cdb.begin());

    // A one-byte transfer travels as two bytes through a carrier of our own.
    std::array<std::uint8_t, 2> carrier{};
    const bool oneByte = transferLength == 1;
    if (oneByte) {
        if (direction == DataDirection::Out) carrier[0] = *static_cast<const std::uint8_t*>(buffer);
        request.DataBuffer = carrier.data();
        request.DataTransferLength = 2;
    } else {
        request.DataBuffer = transferLength > 0 ? buffer : nullptr;
        request.DataTransferLength = static_cast<std::uint32_t>(transferLength);
    }

    const platform::PassThroughResult result = platform::Channel().Execute(devicePath, request);
    if (!result.Opened) return 0;
    if (oneByte && direction == DataDirection::In) *static_cast<std::uint8_t*>(buffer) = carrier[0];
    if (!result.Succeeded()) return 0;
    transferred = result.DataTransferLength;
    return 1;
}

}  // namespace

int ScsiCommandIn(const char* devicePath, const std::uint8_t* cdb, std::uint8_t cdbLength, void* buffer,
                  std::int32_t transferLength, std::uint32_t& transferred) {
    return RunCommand(devicePath, cdb, cdbLength, DataDirection::In, buffer, transferLength, transferred);
}

int ScsiCommandOut(const char* devicePath, const std::uint8_t* cdb, std::uint8_t cdbLength, const void* buffer,
                   std::int32_t transferLength, std::uint32_t& transferred) {
    // The channel takes a mutable pointer for both directions; data-out
    // buffers are only read.
    return RunCommand(devicePath, cdb, cdbLength, DataDirection::Out, const_cast<void*>(buffer), transferLength,
                      transferred);
}

int RequestSense(const char* devicePath) {
    std::uint8_t cdb[12] = {0x03, 0, 0, 0, 0x12, 0, 0, 0, 0, 0, 0, 0};
    std::uint8_t sense[18] = {};
    std::uint32_t transferred = 0;
    return ScsiCommandIn(devicePath, cdb, sizeof cdb, sense, sizeof sense, transferred);
}

}  // namespace qx::transport

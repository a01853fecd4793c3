#include "platform/win32/pass_through_direct.h"

#include <cstddef>
#include <cstring>

namespace qx::platform::win32 {
namespace {

// The driver reads the request by these published positions; a header that
// laid it out otherwise would send it garbage.
constexpr bool Is64Bit = sizeof(void*) == 8;
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == (Is64Bit ? 56 : 44));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataIn) == 8);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == 12);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue) == 16);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == (Is64Bit ? 24 : 20));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == (Is64Bit ? 32 : 24));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == (Is64Bit ? 36 : 28));
static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == 0x4D014);

class DriverIssuer final : public PassThroughIssuer {
public:
    BOOL Issue(HANDLE device, SCSI_PASS_THROUGH_DIRECT& request) override {
        // The byte count the call returns says nothing the request does not.
        DWORD returned = 0;
        return DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request, &request,
                               sizeof request, &returned, nullptr);
    }
};

}  // namespace

SCSI_PASS_THROUGH_DIRECT BuildPassThroughDirect(const PassThroughRequest& request) {
    SCSI_PASS_THROUGH_DIRECT direct;
    std::memset(&direct, 0, sizeof direct);
    direct.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    direct.ScsiStatus = 0;
    direct.PathId = request.PathId;
    direct.TargetId = request.TargetId;
    direct.Lun = request.Lun;
    direct.CdbLength = request.CdbLength;
    direct.SenseInfoLength = 0;
    direct.DataIn = request.Direction == DataDirection::In ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
    direct.DataTransferLength = request.DataTransferLength;
    direct.TimeOutValue = request.TimeOutValue;
    direct.DataBuffer = request.DataBuffer;
    direct.SenseInfoOffset = PassThroughSenseInfoOffset;
    // A length past the CDB field is left for the driver to reject; only the
    // bytes the request holds are copied.
    static_assert(sizeof direct.Cdb == std::tuple_size_v<decltype(request.Cdb)>);
    const std::size_t cdbBytes = request.CdbLength < sizeof direct.Cdb ? request.CdbLength : sizeof direct.Cdb;
    std::memcpy(direct.Cdb, request.Cdb.data(), cdbBytes);
    return direct;
}

PassThroughIssuer& StorageDriver() {
    static DriverIssuer driver;
    return driver;
}

}  // namespace qx::platform::win32

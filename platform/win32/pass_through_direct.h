#pragma once
// The Windows pass-through request as the channel hands it to the storage
// driver, built from the system's own request description, and the one place
// it is handed over. Kept apart from the channel so its layout can be checked
// without a device, and so a test can stand where the driver stands.

#include <windows.h>
#include <ntddscsi.h>

#include "platform/command_channel.h"

namespace qx::platform::win32 {

// Where the driver would put sense data; no sense is asked for
// (SenseInfoLength 0), so the value is never used.
inline constexpr ULONG PassThroughSenseInfoOffset = 48;

// Fills a SCSI_PASS_THROUGH_DIRECT for `request`: Length is the structure's
// own size on this architecture, sense data is off, and the CDB bytes beyond
// CdbLength are zero.
SCSI_PASS_THROUGH_DIRECT BuildPassThroughDirect(const PassThroughRequest& request);

// Whoever runs a built request on an open device.
class PassThroughIssuer {
public:
    virtual ~PassThroughIssuer() = default;
    // Runs `request` on `device`, the request serving as input and output
    // buffer; nonzero when the request went through. The thread's last-error
    // code is left as the request leaves it.
    virtual BOOL Issue(HANDLE device, SCSI_PASS_THROUGH_DIRECT& request) = 0;
};

// The storage driver: IOCTL_SCSI_PASS_THROUGH_DIRECT through DeviceIoControl.
PassThroughIssuer& StorageDriver();

}  // namespace qx::platform::win32

#pragma once
// The Windows pass-through request as the channel hands it to the storage
// driver, built from the system's own request description. Kept apart from
// the channel so its layout can be checked without a device.

#include <windows.h>
#include <ntddscsi.h>

#include "discovery/platform/command_channel.h"

namespace qx::platform::win32 {

// Where the driver would put sense data; no sense is asked for
// (SenseInfoLength 0), so the value is never used.
inline constexpr ULONG PassThroughSenseInfoOffset = 48;

// Fills a SCSI_PASS_THROUGH_DIRECT for `request`: Length is the structure's
// own size on this architecture, sense data is off, and the CDB bytes beyond
// CdbLength are zero.
SCSI_PASS_THROUGH_DIRECT BuildPassThroughDirect(const PassThroughRequest& request);

}  // namespace qx::platform::win32

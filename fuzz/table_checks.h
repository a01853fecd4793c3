#pragma once
// The rules every device table keeps, whatever the system answered.

#include "device/device_entry.h"
#include "fuzz/findings.h"
#include "fuzz/seam_guard.h"

namespace qx::fuzz {

// Checks the first `count` entries of `table`: a count from 0 to MaxDevices,
// each text field terminated inside its size, parent IDs lower-cased, letter
// fields holding ascending drive letters A to Z and then NULs, flags 0 or 1,
// and every device path one that the system listed.
Findings TableProblems(const device::TDeviceEntry* table, int count, const SeamGuard& guard);

}  // namespace qx::fuzz

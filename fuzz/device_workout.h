#pragma once
// What a user can do with a discovered table, done to every entry: select
// it (identify its chip, prepare its flash when the chip needs it, read its
// page), write its page and read it back, and finally take the flagged
// bridges out of vendor mode, as the window does when it closes.

#include "device/device_entry.h"
#include "fuzz/findings.h"
#include "fuzz/seam_guard.h"

namespace qx::fuzz {

// Records a page write reported as done although its MODE SELECT did not
// succeed by the transport's rule, and a write sent to any path but the
// entry's own.
Findings WorkOutDevices(const device::TDeviceEntry* table, int count, const SeamGuard& guard);

// Installs `channel` and `system` behind a seam guard, runs a refresh's
// discovery, checks the table, works out every entry and checks what the
// guard saw, the sets and the mutex given back included.
Findings DiscoverAndWorkOut(platform::CommandChannel& channel, platform::WindowsSystem& system);

// Whether `command` is a MODE SELECT(6) of the configuration page.
bool IsPageWrite(const SentCommand& command);

}  // namespace qx::fuzz

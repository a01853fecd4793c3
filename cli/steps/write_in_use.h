#pragma once
// What holds the device a run is about to write.

#include <string>
#include <vector>

#include "cli/bridge/device_table.h"
#include "cli/command_line/options.h"
#include "cli/steps/port_reconnection.h"

namespace qx::cli {

// Why the device listed as `listed` is in use before a write: what discovery
// found, and, where the system can tell (`ports`: Linux), which of its own
// block devices an exclusive open finds held. That open collides with a
// mount, fsck or mkfs under way, so it is made for the device to be written
// alone, never for the others listed, and neither in a dry run nor where the
// port reset's refusal has already asked it (--reconnect).
std::vector<std::string> InUseBeforeWrite(const ListedDevice& listed, const Invocation& invocation,
                                          PortSystem* ports);

}  // namespace qx::cli

#pragma once
// The device table of a run on a Linux machine's own devices.

#include <functional>
#include <optional>
#include <string>

#include "cli/device_table.h"
#include "discovery/linux/linux_roots.h"

namespace qx::cli {

// Fills `devices` from Linux discovery on `roots`: each device listed with
// its block devices where Windows shows drive letters, its JSON object with
// "block_devices" and "scsi_address". With `name`, only the devices it may
// mean are probed. `tell` hears what a user should know.
void DiscoverLinuxDevices(DeviceTable& devices, const discovery::sysfs::LinuxRoots& roots,
                          const std::optional<std::string>& name,
                          const std::function<void(const std::string&)>& tell);

}  // namespace qx::cli

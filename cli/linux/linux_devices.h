#pragma once
// The device table of a run on a Linux machine's own devices.

#include <functional>
#include <optional>
#include <string>

#include "cli/bridge/device_table.h"
#include "discovery/linux/linux_roots.h"
#include "platform/linux/sg_device_calls.h"
#include "platform/linux/sg_node_identity.h"

namespace qx::cli {

// Fills `devices` from Linux discovery on `roots`: each device listed with
// its block devices where Windows shows drive letters, its JSON object with
// "block_devices", "scsi_address", "in_use" and "in_use_reasons", and why it is
// in use. With `name`, only the devices it may mean are probed. `tell` hears
// what a user should know; `channel` learns what each node leads to. No
// block device is opened: each listing keeps which of its nodes nothing
// else names in use, for an exclusive open (ExclusiveHolds) that a run makes
// later for the one device it writes or resets.
void DiscoverLinuxDevices(DeviceTable& devices, const discovery::sysfs::LinuxRoots& roots,
                          const std::optional<std::string>& name,
                          const std::function<void(const std::string&)>& tell,
                          platform::linux_sg::SgNodeExpectations& channel);

// Which nodes of `asks` an exclusive open through `calls` finds held, as
// in-use reasons ("sdb1 held open exclusively by the system").
std::vector<std::string> ExclusiveHolds(const std::vector<ExclusiveOpenAsk>& asks,
                                        platform::linux_sg::SgDeviceCalls& calls);

}  // namespace qx::cli

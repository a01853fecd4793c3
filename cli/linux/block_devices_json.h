#pragma once
// The block devices of an entry found on Linux, as the JSON document shows
// them in place of drive letters.

#include <nlohmann/json.hpp>
#include <string>

#include "discovery/linux/linux_discovery.h"

namespace qx::cli {

// {"port0": [...], "port1": [...]}: per bridge port its block devices, each
// with "name", "path" (under `devRoot`), "mount_points", "holders", "swap"
// and "partitions" (each with "name", "path", "mount_points", "holders" and
// "swap").
nlohmann::json BlockDevicesJson(const discovery::sysfs::LinuxDevice& device, const std::string& devRoot);

}  // namespace qx::cli

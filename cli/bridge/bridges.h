#pragma once
// Which listed interfaces are one bridge. A bridge's disk, virtual CD-ROM and
// enclosure device hang under one USB device, so they share its instance ID.
// Two bridges that share a serial share that ID as well; what tells them
// apart is that one bridge has at most one interface of each class, so two
// disks (or two CD-ROMs) under one ID are taken for two bridges, and a name
// that fits both stays ambiguous.

#include <optional>
#include <string>
#include <vector>

#include "cli/bridge/device_table.h"

namespace qx::cli {

// The USB device's instance ID an entry hangs under, lower-case; empty when
// none is known (an enclosure on Windows, whose pass keeps its path alone).
std::string BridgeId(const DeviceTable& devices, int index);

// The interface a command goes to when `candidates` (ascending indexes) are
// the interfaces of one bridge: the first the passes listed, that is the
// disk, else the CD-ROM, else the enclosure device, as the window's selection
// would come to them. None when they are not one bridge.
std::optional<int> OneBridgeInterface(const DeviceTable& devices, const std::vector<int>& candidates);

// Every bridge once, as the indexes of its interfaces (ascending), in the
// order of their first interface. An entry whose bridge is unknown is a
// bridge of its own.
std::vector<std::vector<int>> BridgeGroups(const DeviceTable& devices);

}  // namespace qx::cli

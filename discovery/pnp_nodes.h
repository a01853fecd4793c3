#pragma once
// The device-node walk that tells each disk or CD-ROM device its parent.

#include <cstdint>
#include <memory>

#include "device/device_entry.h"
#include "platform/windows_system.h"

namespace qx::discovery {

using device::CopyTextField;
using device::ParentIdSize;
using device::TDeviceEntry;

inline constexpr int MaxPnpNodes = 256;

struct TPnpNodeInfo {
    char ParentId[256];
    char InstanceTail[256];
};

// Records up to 256 present devnodes of `setupClass` with a bridge bus prefix.
void CollectPnpNodes(const platform::Guid& setupClass, TPnpNodeInfo* nodes, int& count);

// The nodes of one setup class as CollectPnpNodes reads them, read once for
// any number of lookups.
class PnpNodeTable {
public:
    explicit PnpNodeTable(const platform::Guid& setupClass);

    [[nodiscard]] int Count() const { return count_; }
    [[nodiscard]] const TPnpNodeInfo& Node(int index) const { return nodes_[index]; }
    // Gives each of `count` entries the ParentId of the last node, in walk
    // order, whose InstanceTail occurs in the entry's DevicePath.
    void AssignParentIds(TDeviceEntry* entries, int count) const;

private:
    std::unique_ptr<TPnpNodeInfo[]> nodes_;
    int count_ = 0;
};

// PnpNodeTable(setupClass).AssignParentIds(entries, count).
void AssignParentIds(const platform::Guid& setupClass, TDeviceEntry* entries, int count);

}  // namespace qx::discovery

#pragma once
// The device-node walk that tells each disk or CD-ROM device its parent,
// and whether the device sits behind a USB device at all.

#include <cstdint>
#include <memory>
#include <optional>

#include "device/device_entry.h"
#include "discovery/tail_index.h"
#include "platform/windows_system.h"

namespace qx::discovery {

using device::CopyTextField;
using device::ParentIdSize;
using device::TDeviceEntry;

inline constexpr int MaxPnpNodes = 256;

struct TPnpNodeInfo {
    char ParentId[256];
    char InstanceTail[256];
    // An ancestor of the node is a USB device ("USB\..."): only then may the
    // device be sent commands that mean something to one maker's bridge alone.
    bool UnderUsb;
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
    // Whether the node that path belongs to (the one AssignParentIds takes)
    // sits behind a USB device; false when no node is known for it.
    [[nodiscard]] bool ReachesUsb(const char* path) const;

private:
    std::unique_ptr<TPnpNodeInfo[]> nodes_;
    int count_ = 0;
    std::optional<TailIndex> index_;
};

// A PnpNodeTable read when first asked for: a pass that meets only paths it
// can judge by their words walks the nodes where it always did, after its
// commands, and not before them.
class LazyPnpNodeTable {
public:
    explicit LazyPnpNodeTable(const platform::Guid& setupClass) : setupClass_(setupClass) {}
    [[nodiscard]] const PnpNodeTable& Get() const {
        if (!table_) table_.emplace(setupClass_);
        return *table_;
    }

private:
    platform::Guid setupClass_;
    mutable std::optional<PnpNodeTable> table_;
};

}  // namespace qx::discovery

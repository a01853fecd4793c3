#pragma once
// The device-node walk that tells each disk or CD-ROM device its parent.

#include <cstdint>

#include "discovery/platform/windows_system.h"

namespace qx::discovery {

inline constexpr int MaxPnpNodes = 256;

struct TPnpNodeInfo {
    char ParentId[256];
    char InstanceTail[256];
};

// Records up to 256 present devnodes of `setupClass` with a bridge bus prefix.
void CollectPnpNodes(const platform::Guid& setupClass, TPnpNodeInfo* nodes, int& count);

}  // namespace qx::discovery

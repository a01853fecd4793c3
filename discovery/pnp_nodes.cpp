#include "discovery/pnp_nodes.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "discovery/interface_walk.h"
#include "discovery/tail_index.h"
#include "platform/backend.h"

namespace qx::discovery {
namespace {

using platform::System;

constexpr std::uint32_t InstanceIdSize = 256;
// Deeper than any real device tree: a parent chain that loops (a system that
// misreports) ends here, judged not to reach a USB device.
constexpr int MaxAncestors = 64;

void LowerCase(char* text) {
    for (; *text != '\0'; ++text) *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

void ReplaceFirst(char* text, char from, char to) {
    if (char* found = std::strchr(text, from)) *found = to;
}

// How many leading characters InstanceTail drops: a bus name with the
// character after it (8 for "USBSTOR", 5 for "SBP2" and "SCSI"); 0 for a
// node of no bridge bus.
std::size_t BusPrefixLength(const char* id) {
    if (std::strncmp(id, "USBSTOR", 7) == 0) return 8;
    if (std::strncmp(id, "SBP2", 4) == 0 || std::strncmp(id, "SCSI", 4) == 0) return 5;
    return 0;
}

// The node's parent ID, lower-cased; empty when the parent or its ID cannot
// be read, so that a node without a known parent gives its match no parent
// rather than a wrong one.
bool ReadParentId(platform::DevInst node, platform::DevInst& parent, char (&parentId)[256]) {
    if (!System().GetParent(node, parent) || !System().GetDeviceId(parent, parentId, sizeof parentId)) {
        parentId[0] = '\0';
        return false;
    }
    LowerCase(parentId);
    return true;
}

// A USB device node's ID starts with its enumerator, "USB\"; the mass-storage
// driver's own children ("USBSTOR\") and USB4 routers ("USB4\") are told
// apart by the backslash.
bool IsUsbDeviceId(const char* lowerCaseId) { return std::strncmp(lowerCaseId, "usb\\", 4) == 0; }

// Walks up from the node whose parent is `parent` (ID `parentId`) to the
// root; true at the first USB device on the way.
bool ReachesUsbDevice(platform::DevInst parent, const char* parentId) {
    if (IsUsbDeviceId(parentId)) return true;
    char id[InstanceIdSize] = {};
    for (int depth = 0; depth < MaxAncestors; ++depth) {
        if (!ReadParentId(parent, parent, id)) return false;
        if (IsUsbDeviceId(id)) return true;
    }
    return false;
}

}  // namespace

void CollectPnpNodes(const platform::Guid& setupClass, TPnpNodeInfo* nodes, int& count) {
    count = 0;
    const ScopedDeviceInfoSet set(setupClass, platform::DigcfPresent);
    if (!set.Valid()) return;
    platform::DevInst node = 0;
    for (std::uint32_t index = 0; count < MaxPnpNodes && System().EnumDeviceInfo(set.Get(), index, node); ++index) {
        // A node whose ID cannot be read is skipped: without it there is no
        // tail to match a device path against.
        char id[InstanceIdSize] = {};
        if (!System().GetDeviceId(node, id, InstanceIdSize)) continue;
        const std::size_t prefix = BusPrefixLength(id);
        // An ID that is the bus name alone leaves an empty tail, which would
        // occur in every path and hand its parent to every device.
        if (prefix == 0 || std::strlen(id) <= prefix) continue;

        TPnpNodeInfo& info = nodes[count];
        std::strcpy(info.InstanceTail, id + prefix);
        LowerCase(info.InstanceTail);
        ReplaceFirst(info.InstanceTail, '\\', '#');
        ReplaceFirst(info.InstanceTail, '/', '#');
        platform::DevInst parent = 0;
        info.UnderUsb = ReadParentId(node, parent, info.ParentId) && ReachesUsbDevice(parent, info.ParentId);
        ++count;
    }
}

PnpNodeTable::PnpNodeTable(const platform::Guid& setupClass)
    : nodes_(new (std::nothrow) TPnpNodeInfo[MaxPnpNodes]) {
    if (!nodes_) return;
    CollectPnpNodes(setupClass, nodes_.get(), count_);
    index_.emplace(nodes_.get(), count_);
}

bool PnpNodeTable::ReachesUsb(const char* path) const {
    if (!index_) return false;
    const int node = index_->LastMatch(path);
    return node >= 0 && nodes_[node].UnderUsb;
}

void PnpNodeTable::AssignParentIds(TDeviceEntry* entries, int count) const {
    if (!index_) return;
    for (int j = 0; j < count; ++j) {
        TDeviceEntry& entry = entries[j];
        const int node = index_->LastMatch(entry.DevicePath);
        if (node < 0) continue;
        // A parent ID longer than the field is not cut, since a cut ID could
        // name another device: the entry is left without one.
        if (!CopyTextField(entry.ParentId, ParentIdSize, nodes_[node].ParentId)) entry.ParentId[0] = '\0';
    }
}

}  // namespace qx::discovery

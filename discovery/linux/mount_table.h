#pragma once
// What the kernel's tables say uses block devices: where they are mounted
// (/proc/self/mountinfo) and which are swap (/proc/swaps).

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qx::discovery::sysfs {

// Mount points by device number ("major:minor"), in the file's order. Lines
// that are not mountinfo lines are passed over. Mount points come unescaped
// (the kernel writes a blank as \040).
using MountTable = std::map<std::string, std::vector<std::string>>;

MountTable ParseMountInfo(const std::string& text);

// The table of the file `path`; empty when it cannot be read.
MountTable ReadMountInfo(const std::string& path);

// The swap areas by path ("/dev/sdb2"; a swap file's own path), from the
// swaps file's first column, unescaped; its heading is passed over.
using SwapTable = std::set<std::string>;

SwapTable ParseSwaps(const std::string& text);

// The table of the file `path`; empty when it cannot be read.
SwapTable ReadSwaps(const std::string& path);

}  // namespace qx::discovery::sysfs

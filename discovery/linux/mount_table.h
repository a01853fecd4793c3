#pragma once
// Where block devices are mounted, from a mountinfo file of the kernel
// (/proc/self/mountinfo).

#include <map>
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

}  // namespace qx::discovery::sysfs

#pragma once
// Volumes mounted in folders ("C:\Mounts\Backup\") rather than at a drive
// letter, each with the device number of the disk it lies on: a disk with
// such a volume is in use just as one with a drive letter is. Read from the
// volume list alone; no command goes to a device.

#include <string>
#include <vector>

#include "platform/windows_system.h"

namespace qx::discovery {

struct FolderMount {
    platform::StorageDeviceNumber disk;
    std::string path;  // as the system gives it, with its closing backslash
};

// Every folder mount of every volume whose disk the system names. A volume
// whose mount paths or device number cannot be read is left out (a volume
// over several disks has no one device number).
std::vector<FolderMount> FolderMounts();

}  // namespace qx::discovery

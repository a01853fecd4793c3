#pragma once
// Which disks the mounted volumes lie on, so that a disk under a bridge can
// be called in use: the disk Windows runs from, a disk with a volume
// mounted in a folder, and a disk that a volume of no one device number
// (dynamic disks, Storage Spaces, spanned volumes) reaches through its
// extents. Read from the volume list and the system's queries alone; no
// command goes to a device.

#include <string>
#include <vector>

#include "platform/windows_system.h"

namespace qx::discovery {

// One disk a mounted volume lies on, and the words that say so
// ("volume mounted at C:\Mounts\Backup\", "volume E: mounted").
struct DiskUse {
    platform::StorageDeviceNumber disk;
    std::string reason;
};

struct MountedVolumes {
    std::vector<DiskUse> uses;
    // Volumes that are mounted but lie on no disk the system names (neither
    // their device number nor their extents could be read), each as its
    // name and mount paths in words: any disk may hold them.
    std::vector<std::string> unplaced;
};

// The uses that the drive-letter passes do not show already: the system
// drive's disk; each volume's folder mounts; and every mount of a volume
// placed by its extents, on every disk it spans. A drive letter of a volume
// whose device number is known is left to the letter passes.
MountedVolumes FindMountedVolumes();

}  // namespace qx::discovery

#pragma once
// The three discovery passes and drive-letter assignment. Each pass works on
// a scratch table of MaxDevices entries and a count handed from pass to pass.
//
// Values that do not fit their field are never cut, since a cut device path
// or instance ID could name another device: an interface whose path is longer
// than DevicePath is left out (nothing is sent to it), and a parent ID longer
// than ParentId leaves the entry without one. A letter field holds eight
// letters; a ninth volume of the same field gets no letter there.

#include <cstdint>
#include <optional>

#include "device/device_entry.h"

namespace qx::discovery {

class LazyPnpNodeTable;
using device::MaxDevices;
using device::TDeviceEntry;

inline constexpr const char* DiscoveryMutexName = "QXUSBAcess";

// Disk pass, under the named mutex: clears the first `count` entries and
// fills them from entry 0 with the target-chip bridges' disks; `count` is the
// capacity on entry and the number of disk entries on return. 1 when it ran,
// also when nothing was found; 0, with `count` 0, when the disk interface set
// cannot be obtained.
int EnumerateDiskBridges(TDeviceEntry* table, int& count);
// Whether the disk pass may send anything to an interface path by its words:
// one on the USB mass-storage or the SCSI bus.
bool IsDiskBridgePath(const char* path);
// Whether a path may be sent the bridges' own commands, whose opcodes mean
// whatever another maker chose on any other device: a USB mass-storage path,
// or one whose device node in `nodes` (the path's setup class) sits behind a
// USB device. A SCSI path of no USB device (a SATA, NVMe, RAID or virtual
// disk) is sent nothing.
bool BehindUsb(const char* path, const LazyPnpNodeTable& nodes);
// What the disk pass does with one interface path: `entry` becomes the
// target-chip bridge's disk (path, IsUasp, StorageNumber); false, with
// `entry` all zero, for a path the pass leaves alone (not IsDiskBridgePath,
// or not BehindUsb by the disk drives' `nodes`), one that does not fit the
// field, or a chip identified as another.
bool AcceptDiskBridge(const char* path, const LazyPnpNodeTable& nodes, TDeviceEntry& entry);

// Optical pass: appends the bridges' CD-ROM interfaces after `count` entries,
// never past MaxDevices, and sets `count` to the new total. 1 when it ran; 0
// when the CD-ROM set cannot be obtained (count and table unchanged).
int EnumerateOpticalBridges(TDeviceEntry* table, int& count);
// Whether the optical pass sends anything to a CD-ROM interface path: a
// mass-storage one, or a SCSI one of the listed vendors.
bool IsOpticalBridgePath(const char* path);
// What the optical pass does with one CD-ROM interface path, into `entry`:
// the path, IsUasp, AcceptOpticalBridge and the storage number. False for a
// path the pass leaves alone (not IsOpticalBridgePath, or not BehindUsb by
// the CD-ROM drives' `nodes`: nothing is sent then) or one that does not fit
// the field (`entry` untouched), or a bridge that answers neither probe
// (`entry` all zero).
bool AcceptOpticalPath(const char* path, const LazyPnpNodeTable& nodes, TDeviceEntry& entry);
// What the optical pass does with one bridge path, the entry's DevicePath
// and IsUasp already set: vendor mode, the check that the bridge answers (its
// ATA pass-through probe, else READ TOC), the port probe. False, with the
// entry cleared to all zero, when the bridge answers neither probe.
bool AcceptOpticalBridge(TDeviceEntry& entry);
// Reads the port status register and each present port's IDENTIFY data into
// the entry; a failed register read leaves the port fields zero.
void ProbeBridgePorts(TDeviceEntry& entry);
// READ TOC of `length` bytes; nonzero on success. A failure on a
// mass-storage path is followed by REQUEST SENSE.
int ProbeReadToc(const TDeviceEntry& entry, std::uint8_t* buffer, std::int32_t length);

// Enclosure pass: appends the enclosure-services interfaces after `count`
// entries, never past MaxDevices, and sets `count` to the new total. 1 when
// it ran; 0 when the set of a class cannot be obtained (the classes after it
// are not walked, what came before stays).
int EnumerateEnclosures(TDeviceEntry* table, int& count);
// Whether the enclosure pass takes an interface path.
bool IsEnclosurePath(const char* path);

// The system drive's letter, which letter assignment passes over.
char SystemDriveLetter();
// Whether two storage numbers name the same device.
bool SameDevice(const platform::StorageDeviceNumber& a, const platform::StorageDeviceNumber& b);
// The names drive `letter` is opened and asked by: its volume and its root.
struct DriveNames {
    explicit DriveNames(char letter) {
        volume[4] = letter;
        root[0] = letter;
    }
    char volume[7] = {'\\', '\\', '.', '\\', '?', ':', '\0'};
    char root[4] = {'?', ':', '\\', '\0'};
};

// Drive letters of entries 0 to count - 1, into Port0Letters.
void AssignDriveLetters(TDeviceEntry* table, int count);
// Drive letters of entries start to start + count - 1, each into the letter
// field of the bridge port that the volume lies on, or UnknownPortLetters
// when FindVolumePort finds none.
void AssignPortDriveLetters(TDeviceEntry* table, int count, int start);
// The bridge port (0 or 1) that a volume of an optical entry lies on, the
// volume reached through `volumePath`. With a drive on each port the volume
// is asked for its IDENTIFY data and SMART status; none when neither port
// matches, or no port is present.
std::optional<int> FindVolumePort(const char* volumePath, const TDeviceEntry& entry);
// FindVolumePort, taking port 0 where it finds none.
int VolumePort(const char* volumePath, const TDeviceEntry& entry);

}  // namespace qx::discovery

#pragma once
// Which listed device a user means: by its list index, its device path, the
// instance ID or serial its list line shows, or a volume it holds. A script that names a bridge
// by serial reaches the same bridge after a replug, when indexes move.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/device_entry.h"

namespace qx::discovery {

using device::FieldText;
using device::TDeviceEntry;

struct TDeviceChoice {
    enum class Outcome {
        Chosen,     // `Index` is the device meant
        NoDevices,  // nothing is listed
        NotFound,   // no listed device has that name
        Ambiguous,  // several devices fit (or none was named among several): `Candidates`
    };
    Outcome Result = Outcome::NotFound;
    int Index = -1;
    std::vector<int> Candidates;  // indexes, ascending
};

// The device of `entries[0..count)` that `name` means. Letter case is
// ignored in paths, instance IDs and serials, as Windows ignores it; an index
// is decimal digits only. `volumes[i]`, where given, holds the names of entry
// i's volumes (its drive letters, or on Linux its block devices), which name
// the entry that holds them. Without a name, the one device listed is meant;
// with several listed that is ambiguous, since a guess could change the wrong
// bridge. A name that fits several devices (a serial shared by a bridge's
// disk and CD-ROM interfaces, or digits that are one device's index and
// another's serial) is ambiguous too. `indexes[i]`, where given, is the
// index entry i is listed under (another than i where the list keeps places
// for devices the table does not hold); `Index` and `Candidates` stay
// positions in `entries`.
TDeviceChoice ChooseDevice(const TDeviceEntry* entries, int count, const std::optional<std::string>& name,
                           std::span<const std::vector<std::string>> volumes = {},
                           std::span<const int> indexes = {});

// Whether `name` is an index: decimal digits only.
bool IsIndexName(const std::string& name);

// Whether `name` is the entry's device path, instance ID or listed serial.
bool NamesEntry(const TDeviceEntry& entry, const std::string& name);
// Whether `name` is a device path.
bool NamesPath(const std::string& path, const std::string& name);
// Whether `name` is a parent instance ID or the serial at its end.
bool NamesParentId(const std::string& parentId, const std::string& name);

// Whether `name` is one of `volumes` (letter case ignored).
bool NamesVolume(std::span<const std::string> volumes, const std::string& name);

// The drive letter a name such as "E:" or "e:\" gives; none for any other name.
std::optional<char> DriveLetterName(const std::string& name);

// The names the entry's drive letters go by: "E:" and "E:\" for each.
std::vector<std::string> LetterVolumeNames(const TDeviceEntry& entry);

}  // namespace qx::discovery

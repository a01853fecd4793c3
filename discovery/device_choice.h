#pragma once
// Which listed device a user means: by its list index, its device path, or
// the instance ID or serial its list line shows. A script that names a bridge
// by serial reaches the same bridge after a replug, when indexes move.

#include <optional>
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
// is decimal digits only. Without a name, the one device listed is meant; with
// several listed that is ambiguous, since a guess could change the wrong
// bridge. A name that fits several devices (a serial shared by a bridge's
// disk and CD-ROM interfaces, or digits that are one device's index and
// another's serial) is ambiguous too.
TDeviceChoice ChooseDevice(const TDeviceEntry* entries, int count, const std::optional<std::string>& name);

}  // namespace qx::discovery

// The enclosure pass: every enclosure-services interface of the two classes
// whose path holds "ses" joins the table with its path alone.

#include "discovery/enumeration.h"
#include "discovery/interface_walk.h"

namespace qx::discovery {

using device::ContainsNoCase;
using device::CopyTextField;
using device::DevicePathSize;

bool IsEnclosurePath(const char* path) { return ContainsNoCase(path, "ses") != 0; }

int EnumerateEnclosures(TDeviceEntry* table, int& count) {
    const int start = count;
    int n = 0;
    for (const platform::Guid& cls : {platform::GuidDevinterfaceEnclosure, platform::GuidDevinterfaceSes}) {
        const bool ran = WalkInterfacePaths(cls, [&](const char* path) {
            // Checked before anything is written, so that a table that
            // arrives full is never written past its end.
            if (start + n >= MaxDevices) return false;
            if (!IsEnclosurePath(path)) return true;
            // A path longer than the field is left out rather than cut.
            if (!CopyTextField(table[start + n].DevicePath, DevicePathSize, path)) return true;
            ++n;
            return start + n < MaxDevices;
        });
        if (!ran) {
            count = start + n;
            return 0;
        }
    }
    count = start + n;
    return 1;
}

}  // namespace qx::discovery

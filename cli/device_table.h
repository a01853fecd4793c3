#pragma once
// The devices one run works on: a discovery run as the window's refresh does
// it, the choice of one device, and the window's closing step.

#include <optional>
#include <string>
#include <vector>

#include "discovery/device_entry.h"

namespace qx::cli {

class DeviceTable {
public:
    // Runs the three discovery passes.
    void Discover();
    [[nodiscard]] int Count() const { return count_; }
    [[nodiscard]] const discovery::TDeviceEntry& Entry(int index) const { return entries_.at(index); }

    // The index of `device`: a decimal list index, or the path of a listed
    // entry (letter case ignored, as Windows does). None when no entry is meant.
    // A path that no entry has is refused rather than opened: commands go
    // only to devices that discovery found behind a bridge of the family.
    [[nodiscard]] std::optional<int> Find(const std::string& device) const;

    // Takes the bridges out of vendor mode that the window takes out when it
    // closes: every entry marked as a packet device.
    void LeaveVendorMode() const;

private:
    std::vector<discovery::TDeviceEntry> entries_ = std::vector<discovery::TDeviceEntry>(discovery::MaxDevices);
    int count_ = 0;
};

}  // namespace qx::cli

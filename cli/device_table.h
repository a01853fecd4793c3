#pragma once
// The devices one run works on: a discovery run as the window's refresh does
// it, and the window's closing step.

#include <vector>

#include "discovery/device_entry.h"

namespace qx::cli {

class DeviceTable {
public:
    // Runs the three discovery passes.
    void Discover();
    [[nodiscard]] int Count() const { return count_; }
    [[nodiscard]] const discovery::TDeviceEntry& Entry(int index) const { return entries_.at(index); }
    [[nodiscard]] const discovery::TDeviceEntry* Entries() const { return entries_.data(); }

    // Takes the bridges out of vendor mode that the window takes out when it
    // closes: every entry marked as a packet device.
    void LeaveVendorMode() const;

private:
    std::vector<discovery::TDeviceEntry> entries_ = std::vector<discovery::TDeviceEntry>(discovery::MaxDevices);
    int count_ = 0;
};

}  // namespace qx::cli

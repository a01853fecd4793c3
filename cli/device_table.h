#pragma once
// The devices one run works on: a discovery run as the window's refresh does
// it, how each device is listed, and the window's closing step.

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/device_entry.h"
#include "discovery/device_list_line.h"

namespace qx::cli {

// How one entry is listed: its line, the kind the line marks, keys its JSON
// object carries beyond the entry's own fields (null: none), the instance ID
// that names the device in words (empty: none known), and why the device is
// in use ("sdb1 mounted at /media/data"; empty: not in use, or not known, as
// on Windows).
struct ListedDevice {
    std::string line;
    discovery::DeviceKind kind = discovery::DeviceKind::Disk;
    nlohmann::json extra;
    std::string instanceId;
    std::vector<std::string> inUse;
};

class DeviceTable {
public:
    // Runs the three discovery passes (Windows, or the simulated PC); returns
    // the passes whose device set the system did not give, by name.
    std::vector<std::string> Discover();
    // Takes the entries and listings of a discovery run elsewhere (Linux):
    // `listed` holds one listing per entry of `entries[0..count)`.
    void Adopt(const std::vector<device::TDeviceEntry>& entries, int count, std::vector<ListedDevice> listed);

    [[nodiscard]] int Count() const { return count_; }
    [[nodiscard]] const device::TDeviceEntry& Entry(int index) const { return entries_.at(index); }
    [[nodiscard]] const device::TDeviceEntry* Entries() const { return entries_.data(); }
    [[nodiscard]] const ListedDevice& Listed(int index) const { return listed_.at(index); }
    // The instance ID of the device found at each path, where one is known.
    [[nodiscard]] std::map<std::string, std::string> InstanceIds() const;

    // Takes the bridges out of vendor mode that the window takes out when it
    // closes: every entry marked as a packet device.
    void LeaveVendorMode() const;

private:
    std::vector<device::TDeviceEntry> entries_ = std::vector<device::TDeviceEntry>(device::MaxDevices);
    int count_ = 0;
    std::vector<ListedDevice> listed_;
};

}  // namespace qx::cli

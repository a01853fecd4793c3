/*
 * Fills and serves the table of devices for a run, either by discovery here or by adopting results
 * found elsewhere. Both routes keep entries_ and listed_ parallel, with count_ valid positions,
 * and the other methods rely on that.
 */
#include "cli/device_table.h"

#include <algorithm>

#include "discovery/refresh.h"
#include "transport/vendor_commands.h"

namespace qx::cli {

std::vector<std::string> DeviceTable::Discover() {
    std::vector<std::string> unavailablePasses;
    count_ = discovery::DiscoverDevices(entries_.data(), unavailablePasses);
    listed_.clear();
    for (int index = 0; index < count_; ++index) {
        listed_.push_back({discovery::DeviceListLine(entries_[index]), discovery::ListLineKind(entries_[index]), {},
                           entries_[index].ParentId, {}});
    }
    return unavailablePasses;
}

void DeviceTable::Adopt(const std::vector<device::TDeviceEntry>& entries, int count,
                        std::vector<ListedDevice> listed) {
    // Five entries with three listings give a count of 3, and a negative count gives 0. The
    // entries passed in must hold at least that many, since copy_n does not check.
    count_ = std::clamp(std::min(count, static_cast<int>(listed.size())), 0, device::MaxDevices);
    std::fill(entries_.begin(), entries_.end(), device::TDeviceEntry{});
    std::copy_n(entries.begin(), count_, entries_.begin());
    listed.resize(static_cast<std::size_t>(count_));
    listed_ = std::move(listed);
}

std::map<std::string, std::string> DeviceTable::InstanceIds() const {
    std::map<std::string, std::string> ids;
    for (int index = 0; index < count_; ++index) {
        // If two entries share a path, emplace keeps the first ID.
        if (!listed_[index].instanceId.empty()) ids.emplace(entries_[index].DevicePath, listed_[index].instanceId);
    }
    return ids;
}

void DeviceTable::LeaveVendorMode() const {
    for (int index = 0; index < count_; ++index) {
        if (entries_[index].IsPacketDevice != 0) transport::LeaveVendorMode(entries_[index]);
    }
}

}  // namespace qx::cli

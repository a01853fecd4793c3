#include "cli/device_table.h"

#include <algorithm>

#include "discovery/refresh.h"
#include "transport/vendor_commands.h"

namespace qx::cli {

void DeviceTable::Discover() {
    count_ = discovery::DiscoverDevices(entries_.data());
    listed_.clear();
    for (int index = 0; index < count_; ++index) {
        listed_.push_back({discovery::DeviceListLine(entries_[index]), discovery::ListLineKind(entries_[index]), {}, {}});
    }
}

void DeviceTable::Adopt(const std::vector<device::TDeviceEntry>& entries, int count,
                        std::vector<ListedDevice> listed) {
    count_ = std::clamp(std::min(count, static_cast<int>(listed.size())), 0, device::MaxDevices);
    std::fill(entries_.begin(), entries_.end(), device::TDeviceEntry{});
    std::copy_n(entries.begin(), count_, entries_.begin());
    listed.resize(static_cast<std::size_t>(count_));
    listed_ = std::move(listed);
}

void DeviceTable::LeaveVendorMode() const {
    for (int index = 0; index < count_; ++index) {
        if (entries_[index].IsPacketDevice != 0) transport::LeaveVendorMode(entries_[index]);
    }
}

}  // namespace qx::cli

#include "cli/device_table.h"

#include "discovery/refresh.h"
#include "transport/vendor_commands.h"

namespace qx::cli {

void DeviceTable::Discover() { count_ = discovery::DiscoverDevices(entries_.data()); }

void DeviceTable::LeaveVendorMode() const {
    for (int index = 0; index < count_; ++index) {
        if (entries_[index].IsPacketDevice != 0) transport::LeaveVendorMode(entries_[index]);
    }
}

}  // namespace qx::cli

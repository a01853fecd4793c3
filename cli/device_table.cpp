#include "cli/device_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "discovery/refresh.h"
#include "transport/vendor_commands.h"

namespace qx::cli {
namespace {

bool SameTextNoCase(const std::string& a, const char* b) {
    const std::string other = b;
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsIndex(const std::string& device) {
    return !device.empty() && std::all_of(device.begin(), device.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void DeviceTable::Discover() { count_ = discovery::DiscoverDevices(entries_.data()); }

std::optional<int> DeviceTable::Find(const std::string& device) const {
    if (IsIndex(device)) {
        int index = 0;
        const auto [end, error] = std::from_chars(device.data(), device.data() + device.size(), index);
        if (error != std::errc() || end != device.data() + device.size() || index >= count_) return std::nullopt;
        return index;
    }
    for (int index = 0; index < count_; ++index) {
        if (SameTextNoCase(device, entries_[index].DevicePath)) return index;
    }
    return std::nullopt;
}

void DeviceTable::LeaveVendorMode() const {
    for (int index = 0; index < count_; ++index) {
        if (entries_[index].IsPacketDevice != 0) transport::LeaveVendorMode(entries_[index]);
    }
}

}  // namespace qx::cli
